// First-use hints: full-window overlays that dim the screen, show pictures, an animated hand
// and a line of text, and go for good once dismissed. A hint is named by its class name; the
// names recorded as seen live in the user defaults under "ZRHelperInfoKey" (name -> true),
// written and synchronised at the moment of dismissal. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <kit/NotificationCenter.h>
#include <kit/ui/Gesture.h>
#include <kit/ui/Layer.h>
#include <kit/ui/Screen.h>
#include <kit/ui/View.h>

// What any screen asks of the hints.
class UserHelper {
 public:
  static constexpr const char* kInfoKey = "ZRHelperInfoKey";
  // The hint classes by name; ZRUserHelperCamera is there from the start.
  using Factory = std::function<kit::ViewPtr(const kit::Rect& frame)>;
  static void registerHelperClass(const std::string& className, Factory factory);

  // False once the name is recorded as seen.
  static bool shouldShowHelper(const std::string& className);
  // Puts the hint over `window` when it is not yet seen and the name is a hint class; otherwise
  // (or without a window, logged) nothing. Answers the overlay, or nullptr.
  static kit::ViewPtr showHelper(const std::string& className, const std::shared_ptr<kit::Window>& window);
};

// The base overlay: a tap or pan that ends anywhere records the class as seen and removes it.
class ZRUserHelperView : public kit::View {
 public:
  // Dismissal recognisers, then the black layer at alpha 0.8 over the bounds.
  virtual void setHelperContent();
  virtual void setup();
  void tap(kit::GestureRecognizer& recognizer);

 protected:
  // The overlay's own recognisers (a step panel above them makes them wait for its own).
  std::shared_ptr<kit::GestureRecognizer> tapRecognizer_, panRecognizer_;
};

// The camera's two-step hint: brightness (swipe up and down) on a panel whose touches lead to
// the filter step (swipe sideways); the end of a touch in the filter step dismisses it.
class ZRUserHelperCamera : public ZRUserHelperView {
 public:
  ZRUserHelperCamera();
  std::string className() const override { return "ZRUserHelperCamera"; }

  void setHelperContent() override;
  // Leaves step 1: removes the panel with its content and shows step 2 on the overlay.
  void _tap2(kit::GestureRecognizer& recognizer);
  void setHelperBrightness(const kit::ViewPtr& container);
  void setHelperFilter(const kit::ViewPtr& container);
  // The running hand animation does not survive the background: added again on return.
  void onResume(const kit::Notification& notification);

  const kit::LayerPtr& currentLayer() const { return currentLayer_; }
  const kit::AnimationPtr& currentAnimation() const { return currentAnimation_; }
  // The step-1 panel while step 1 shows, else nullptr.
  kit::ViewPtr stepOnePanel() const { return panel_.lock(); }

 private:
  struct Step {
    bool brightness;          // step 1: picture left of the hand; step 2: picture above it
    const char* handKeyPath;  // the hand's up-and-down or sideways movement
  };
  void addStep(const kit::ViewPtr& container, const Step& step);

  kit::LayerPtr currentLayer_;
  kit::AnimationPtr currentAnimation_;
  std::weak_ptr<kit::View> panel_;
  std::shared_ptr<kit::NotificationObserver> resumeObservation_;
};
