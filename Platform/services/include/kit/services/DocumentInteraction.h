// The open-in menu for one file: a sheet listing the desktop applications that open the
// file's type (GIO's application lists for its MIME type, found from the file's content, so
// "whatsapp.wai" holding a JPEG is image/jpeg). Each application is a row `activity:NAME`
// (NAME: its desktop id without ".desktop"); choosing one launches it with the file;
// `activity-cancel` or a tap beside the sheet dismisses it. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <kit/UI.h>
#include <kit/Value.h>

namespace kit {

class DocumentInteractionController;
class DocumentInteractionControllerDelegate {
 public:
  virtual ~DocumentInteractionControllerDelegate() = default;
  // `application` is the chosen desktop id.
  virtual void documentInteractionControllerWillBeginSendingToApplication(DocumentInteractionController& c,
                                                                          const std::string& application) {}
  virtual void documentInteractionControllerDidEndSendingToApplication(DocumentInteractionController& c,
                                                                       const std::string& application) {}
  // The menu went away, after a choice or without one.
  virtual void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController& c) {}
};

class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
 public:
  static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(const std::filesystem::path& file);
  explicit DocumentInteractionController(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& URL() const { return file_; }
  // The type identifier the caller gives ("com.whatsapp.ContactPicker"); kept for the journal,
  // the desktop types the file by its content.
  std::string UTI;
  // Passed along with the file (kept in the journal; desktop applications take only the file).
  Value annotation;
  std::weak_ptr<DocumentInteractionControllerDelegate> delegate;

  // The file's MIME type, from its content.
  std::string mimeType() const;
  // Shows the menu over the window of `view` (the rectangle is where it points from; the
  // sheet rises from the bottom). Answers whether any application can open the file; with
  // none the sheet says so and offers only cancel.
  bool presentOpenInMenuFromRect(Rect rect, View* view, bool animated);
  void dismissMenu(bool animated);
  bool isMenuShowing() const { return menu_ != nullptr; }

  // {"call": "present", "file", "uti", "type", "apps": [ids]}, {"call": "open", "app", "file",
  // "launched"}, {"call": "dismiss"}.
  static std::vector<Value> journal();
  static void clearJournal();

 private:
  void choose(std::size_t index);
  std::filesystem::path file_;
  ViewPtr menu_;
  struct App;
  std::vector<std::shared_ptr<App>> apps_;
  std::shared_ptr<DocumentInteractionController> keepWhileShown_;
};

}  // namespace kit
