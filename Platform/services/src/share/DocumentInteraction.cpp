/*
 * Shows a sheet listing the applications that can open the controller's file, launches the one the
 * person picks with that file, and records each present, open and dismiss step in a journal shared
 * by all controllers. presentOpenInMenuFromRect builds the application list and the sheet. Each
 * choice calls choose, which launches the app and then calls dismissMenu, and the sheet's dismiss
 * action calls dismissMenu directly. While the sheet is up, the controller holds a strong
 * reference to itself, so it outlives a caller that drops it. dismissMenu releases that reference
 * and notifies the delegate, which is held weakly.
 */
#include "kit/services/DocumentInteraction.h"

#include <kit/Bundle.h>
#include <kit/Log.h>

#include "ShareSupport.h"
#include "SheetPanel.h"

namespace kit {

namespace {
// A function-local static, so the journal is built on first use and shared by every controller in
// the process.
share::Journal& openInJournal() {
  static share::Journal j;
  return j;
}

// Derives the activity row name by dropping a trailing ".desktop", e.g. "text.Editor.desktop"
// becomes "text.Editor". An id that is exactly ".desktop" is not longer than the suffix, so it is
// returned unchanged.
std::string rowName(const std::string& desktopId) {
  const std::string suffix = ".desktop";
  if (desktopId.size() > suffix.size() &&
      desktopId.compare(desktopId.size() - suffix.size(), suffix.size(), suffix) == 0)
    return desktopId.substr(0, desktopId.size() - suffix.size());
  return desktopId;
}
}  // namespace

struct DocumentInteractionController::App {
  share::DesktopApp app;
};

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(
    const std::filesystem::path& file) {
  return std::make_shared<DocumentInteractionController>(file);
}

std::string DocumentInteractionController::mimeType() const { return share::mimeTypeOfFile(file_); }

// The rect and the animation flag are ignored. If a sheet is already shown, nothing is rebuilt and
// the result reflects the earlier list. The view's own window is preferred over the key window.
bool DocumentInteractionController::presentOpenInMenuFromRect(Rect, View* view, bool) {
  if (menu_) return !apps_.empty();
  auto window = Application::shared().keyWindow();
  if (view && view->window()) window = std::static_pointer_cast<Window>(view->window()->self());
  if (!window) {
    KLOG_WARN("open-in: no window");
    return false;
  }
  std::string type = mimeType();
  // The list is rebuilt on every presentation, and the indices captured by the choice callbacks
  // below refer to this list.
  apps_.clear();
  Value ids = Value::array();
  for (auto& a : share::appsForType(type)) {
    ids.push_back(a.id);
    apps_.push_back(std::make_shared<App>(App{std::move(a)}));
  }
  openInJournal().add({{"call", "present"}, {"file", file_.string()}, {"uti", UTI}, {"type", type}, {"apps", ids}});
  std::string name = file_.filename().string();
  auto sheet = std::make_shared<share::SheetPanel>(
      Bundle::localizedString("Open") + " \u201c" + name + "\u201d " + Bundle::localizedString("with"), nullptr,
      apps_.empty() ? Bundle::localizedString("No application on this computer opens this file.") : "");
  std::vector<share::SheetPanel::Choice> choices;
  // The callbacks hold only a weak reference, so the sheet never keeps the controller alive, and a
  // tap after the controller is gone does nothing.
  std::weak_ptr<DocumentInteractionController> weak = weak_from_this();
  for (std::size_t i = 0; i < apps_.size(); ++i)
    choices.push_back({apps_[i]->app.name, "activity:" + rowName(apps_[i]->app.id), [weak, i] {
                         if (auto s = weak.lock()) s->choose(i);
                       }});
  sheet->setChoices(std::move(choices), [weak] {
    if (auto s = weak.lock()) s->dismissMenu(true);
  });
  sheet->setFrame(window->bounds());
  window->addSubview(sheet);
  menu_ = sheet;
  // This self-reference is what keeps the controller alive while the sheet is shown; dismissMenu
  // breaks it.
  keepWhileShown_ = shared_from_this();
  return !apps_.empty();
}

void DocumentInteractionController::choose(std::size_t index) {
  if (index >= apps_.size()) return;
  // dismissMenu can drop the last owner, so a local reference keeps the controller alive until
  // choose returns.
  auto keep = shared_from_this();
  auto app = apps_[index];
  auto d = delegate.lock();
  // Will-begin is sent before the launch, but did-end is sent only if the launch succeeded; a
  // failure is told to the person after the sheet is gone.
  if (d) d->documentInteractionControllerWillBeginSendingToApplication(*this, app->app.id);
  std::string error;
  bool launched = share::launchWithFile(app->app, file_, &error);
  openInJournal().add({{"call", "open"}, {"app", app->app.id}, {"file", file_.string()}, {"launched", launched}});
  if (launched) {
    if (d) d->documentInteractionControllerDidEndSendingToApplication(*this, app->app.id);
  }
  dismissMenu(true);
  if (!launched) share::tellPerson(app->app.name + " " + Bundle::localizedString("could not be opened."), error);
}

void DocumentInteractionController::dismissMenu(bool) {
  if (!menu_) return;
  // Moved into a local so the controller stays alive through the delegate callback, then is
  // released on return.
  auto keep = std::move(keepWhileShown_);
  menu_->removeFromSuperview();
  menu_.reset();
  openInJournal().add({{"call", "dismiss"}});
  if (auto d = delegate.lock()) d->documentInteractionControllerDidDismissOpenInMenu(*this);
}

std::vector<Value> DocumentInteractionController::journal() { return openInJournal().entries(); }
void DocumentInteractionController::clearJournal() { openInJournal().clear(); }

}  // namespace kit
