/*
 * Presents a share sheet for images with two possible actions: saving to a subfolder of the user's
 * pictures directory, or opening in the desktop's default JPEG application. loadView builds a
 * SheetPanel with one row per available activity, and each row calls perform through a weak
 * pointer. perform encodes the first image as JPEG, writes it, journals the outcome and calls
 * finish, which dismisses the controller and then reports to completionWithItemsHandler. finished_
 * lets only one action or cancel take effect.
 */
#include "kit/services/ActivitySheet.h"

#include <glib.h>
#include <sys/stat.h>

#include <kit/Bundle.h>
#include <kit/Log.h>

#include "ShareSupport.h"
#include "SheetPanel.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

// One journal shared by every controller.
share::Journal& activityJournal() {
  static share::Journal j;
  return j;
}

constexpr double kJPEGQuality = 0.95;

// Any type other than save-to-pictures maps to the open-with row.
std::string rowIdentifier(const std::string& type) {
  return type == ActivityViewController::kActivityTypeSaveToPictures ? "activity:save-to-pictures"
                                                                     : "activity:open-with";
}

}  // namespace

ActivityViewController::ActivityViewController(std::vector<ImagePtr> activityItems) {
  // Null images are dropped, so items_ holds only real images.
  for (auto& i : activityItems)
    if (i) items_.push_back(std::move(i));
  modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
}

fs::path ActivityViewController::picturesFolder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  // Uses the XDG pictures directory, falling back to ~/Pictures when that is unset or empty.
  fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(g_get_home_dir()) / "Pictures";
  return base / "Zorvi";
}

std::vector<std::string> ActivityViewController::activityTypes() const {
  if (items_.empty()) return {};
  std::vector<std::string> types{kActivityTypeSaveToPictures};
  // Open-with is offered only when a default application for image/jpeg exists.
  if (share::defaultAppForType("image/jpeg")) types.push_back(kActivityTypeOpenWith);
  return types;
}

void ActivityViewController::loadView() {
  std::string header = items_.empty() ? Bundle::localizedString("Nothing to share") : Bundle::localizedString("Photo");
  auto sheet = std::make_shared<share::SheetPanel>(header, items_.empty() ? nullptr : items_.front(), "");
  std::vector<share::SheetPanel::Choice> choices;
  // Row closures hold a weak pointer so the sheet does not keep its controller alive.
  std::weak_ptr<Responder> weak = weak_from_this();
  for (auto& type : activityTypes()) {
    std::string title = Bundle::localizedString("Save to Pictures");
    if (type == kActivityTypeOpenWith) {
      auto app = share::defaultAppForType("image/jpeg");
      // If the default application is gone by now, the title reads "Open with " with no name.
      title = Bundle::localizedString("Open with") + " " + (app ? app->name : "");
    }
    choices.push_back({title, rowIdentifier(type), [weak, type] {
                         if (auto s = std::static_pointer_cast<ActivityViewController>(weak.lock())) s->perform(type);
                       }});
  }
  // The second closure is the sheet's cancel action.
  sheet->setChoices(std::move(choices), [weak] {
    if (auto s = std::static_pointer_cast<ActivityViewController>(weak.lock())) s->cancel();
  });
  setView(sheet);
}

void ActivityViewController::perform(const std::string& type) {
  if (finished_ || items_.empty()) return;
  // Only the first item is shared.
  auto jpeg = items_.front()->encodeJPEG(kJPEGQuality);
  fs::path written;
  bool completed = false;
  if (type == kActivityTypeSaveToPictures) {
    fs::path dir = picturesFolder();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Creation errors are ignored; the is_directory check decides instead.
    if (!jpeg.empty() && fs::is_directory(dir))
      written = share::writeFresh(dir, "Zorvi-" + share::timeStamp(), ".jpg", jpeg.data(), jpeg.size());
    completed = !written.empty();
    if (!completed) share::tellPerson("The picture could not be saved.", dir.string());
  } else if (type == kActivityTypeOpenWith) {
    auto app = share::defaultAppForType("image/jpeg");
    if (app && !jpeg.empty())
      written = share::writeFresh(Paths::tempDir(), "open-" + share::timeStamp(), ".jpg", jpeg.data(), jpeg.size());
    std::string error;
    completed = !written.empty() && share::launchWithFile(*app, written, &error);
    if (!completed) share::tellPerson("The picture could not be opened.", error);
  } else {
    // An unknown type does nothing: no journal entry, no dismissal.
    return;
  }
  activityJournal().add(
      {{"call", "perform"}, {"activity", type}, {"completed", completed}, {"file", written.string()}});
  finish(type, completed);
}

void ActivityViewController::cancel() {
  if (finished_) return;
  activityJournal().add({{"call", "cancel"}});
  finish("", false);
}

void ActivityViewController::finish(const std::string& type, bool completed) {
  finished_ = true;
  // Copied before dismissing; it runs after the dismissal completes, with an empty type for a
  // cancel.
  auto handler = completionWithItemsHandler;
  dismissViewController(true, [handler, type, completed] {
    if (handler) handler(type, completed);
  });
}

std::vector<Value> ActivityViewController::journal() { return activityJournal().entries(); }
void ActivityViewController::clearJournal() { activityJournal().clear(); }

}  // namespace kit
