// The system's consent prompt for the camera and the photo library, and the privacy page
// where the person changes those answers later. Both are drawn over the key window.
// Main thread only (the prompt is called there by kit::Permissions).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <kit/Permissions.h>
#include <kit/Value.h>

namespace kit {

// Asks the person the first time an access is requested ("Zorvi would like to use the
// camera": `allow` / `dont-allow`). Requests made together are asked one after the other; a
// request whose state was settled while it waited is not asked again.
class ConsentPrompt {
 public:
  // Makes kit::Permissions ask through this prompt, and the settings URL
  // (URLOpener::kSettingsURL) open the privacy page. The application calls it at start.
  static void install();
  // Back to the preset answers of Permissions::setPromptAnswer and no settings page; a
  // prompt on screen goes away unanswered.
  static void uninstall();
  // The access whose prompt is on screen; nullopt when none.
  static std::optional<MediaAccess> showing();
  // The prompt's question for an access.
  static std::string question(MediaAccess access);
  // {"call": "ask"|"answer", "access": "camera"|"photos", "granted": bool}
  static std::vector<Value> journal();
  static void clearJournal();
};

// The privacy page: one switch for the camera (`privacy-camera`) and one for the photos
// (`privacy-photos`), and `privacy-done`. A switch shows whether the access is granted;
// turning it stores granted or denied at once. A restricted access shows a switch that
// cannot be changed.
class PrivacyPage {
 public:
  // Posted on the default notification centre when the page goes away (main thread).
  static constexpr const char* kDidDismissNotification = "kit.PrivacyPageDidDismiss";
  static void show();
  static void dismiss();
  static bool isShowing();
  // {"call": "show"|"dismiss"} and {"call": "set", "access": ..., "status": ...}
  static std::vector<Value> journal();
  static void clearJournal();
};

}  // namespace kit
