// Access to the camera and to the photo library: what the user allowed, stored in the data
// folder (permissions.json), asked for on first use, and settable from tests and the command
// line.
#pragma once

#include <functional>
#include <string>

namespace kit {

enum class MediaAccess { Camera, Photos };
// The platform's numbering.
enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class Permissions {
 public:
  // The stored state; NotDetermined when never asked (or the file is unreadable).
  static AuthorizationStatus status(MediaAccess access);
  // Stores a state (tests, the command line, or the answer to a request). False when the
  // file could not be written.
  static bool setStatus(MediaAccess access, AuthorizationStatus status);
  // Asks for access. When not determined yet, the answer that the user gives (see
  // setPromptAnswer) is stored; otherwise the stored state stands. The completion runs once,
  // on a global queue, never on the calling thread.
  static void requestAccess(MediaAccess access, std::function<void(AuthorizationStatus status)> completion);
  // What the (simulated) user answers to the next prompts when no prompt presenter is
  // installed: true grants (the default).
  static void setPromptAnswer(MediaAccess access, bool grant);
  // Shows the person a prompt for a first request and hands their choice to `answer` (any
  // thread, once). Called on the main queue; the capture layer draws nothing itself, so the
  // view layer installs this (kit::ConsentPrompt). An answer that arrives after the state was
  // settled by another road leaves the stored state as it is. nullptr removes the presenter.
  using PromptPresenter = std::function<void(MediaAccess access, std::function<void(bool grant)> answer)>;
  static void setPromptPresenter(PromptPresenter presenter);
  // Reads and removes the options --grant-camera, --deny-camera, --restrict-camera,
  // --reset-camera and the same with -photos, storing each state. Other arguments stay in
  // order. Returns the number of options taken.
  static int applyCommandLine(int& argc, char** argv);
  static const char* name(AuthorizationStatus status);
};

}  // namespace kit
