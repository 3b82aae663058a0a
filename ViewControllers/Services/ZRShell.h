// What a screen needs of the application's shell: the way back to the camera, the screens of
// other families (made by the shell, pushed or presented by the caller), and the window that
// overlays go over. The shell implements it (ZRScreenWiring.h) and the root navigation stack
// carries it; a screen reaches it through ZRShellOf, tests hand the stack a fake. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <kit/Image.h>
#include <kit/ui/Screen.h>

#include "Services/ZRCollageShot.h"
#include "ZREditParam.h"

class ZRCollage;
class ZRFilter;
class ZRPendingSave;

class ZRShell {
 public:
  virtual ~ZRShell() = default;

  // -- the way back
  // The camera's retake when it is on the root stack, else pop to the root, animated.
  virtual void startOver() = 0;

  // -- screens of other families, made afresh for the caller
  // The share screen for a finished picture (its saveSuccess set true) and the album write it
  // watches (nullptr: nothing to watch).
  virtual kit::ViewControllerPtr shareScreen(kit::ImagePtr image, std::shared_ptr<ZRPendingSave> save) = 0;
  // The screen after a single shot: the cropped photo and a copy of the camera's settings.
  virtual kit::ViewControllerPtr photoScreen(kit::ImagePtr photo, ZREditParamPtr settingsCopy) = 0;
  // The collage result once every cell has its shot; `delegate` hears of retakes.
  virtual kit::ViewControllerPtr collageScreen(const std::vector<ZRCollageShot>& shots,
                                               const std::shared_ptr<ZRCollage>& collage,
                                               std::weak_ptr<ZRCollageViewControllerDelegate> delegate) = 0;
  virtual kit::ViewControllerPtr settingsScreen() = 0;
  // The partner promotion pop-up.
  virtual kit::ViewControllerPtr kesTroScreen() = 0;
  // The camera screen that takes the start screen's place.
  virtual kit::ViewControllerPtr cameraScreen() = 0;
  // The album picker over `presenter`; a picked photo opens the album edit screen.
  virtual void presentAlbumPicker(const kit::ViewControllerPtr& presenter) = 0;

  // -- overlays
  // A first-use hint by its class name over the window (nothing when it was seen or is unknown).
  virtual void showHint(const std::string& hintClass) = 0;
  // The window overlays go over; nullptr before launch.
  virtual std::shared_ptr<kit::Window> window() const = 0;
};

// A navigation stack that carries the shell (the root stack does).
class ZRShellCarrier {
 public:
  virtual ~ZRShellCarrier() = default;
  virtual ZRShell* shell() const = 0;
};

// The shell carried by the stack `screen` is on, or by the stack of the screen that presents it;
// nullptr when none carries one.
ZRShell* ZRShellOf(const kit::ViewController& screen);

// The stack at the root of the running application's window, or nullptr: where the program-wide
// route handlers, which no screen carries, push their screens.
kit::NavigationController* ZRApplicationRootStack();

// What the camera screen offers the way back: return with the collage shots cleared,
// optionally selecting a filter or a collage template. The camera screen implements it.
class ZRRetakeHandling {
 public:
  virtual ~ZRRetakeHandling() = default;
  virtual void retake() = 0;
  virtual void retakeWithFilter(const std::shared_ptr<ZRFilter>& filter) = 0;
  virtual void retakeWithCollage(const std::shared_ptr<ZRCollage>& collage) = 0;
};
