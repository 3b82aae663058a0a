// The busy indicator: a clear view over the whole window with three coloured dots that pulse
// towards their centre while the group turns. At most one shows; while it does, touches land
// on it and not on the screen beneath. Main thread.
#pragma once

#include <memory>
#include <vector>

#include <kit/NotificationCenter.h>
#include <kit/ui/View.h>

class NolvaProgressIndicator : public kit::View {
 public:
  // Shows the indicator (or keeps the one showing) and (re)starts its animations.
  static void start();
  // Removes the showing indicator; nothing when none shows.
  static void stop();
  // The first indicator among the window's subviews; made and added when `create` and none.
  static std::shared_ptr<NolvaProgressIndicator> _progress(bool create);

  void my_setup();
  void my_add_animate();
  // After a return from the background the animations run again.
  void startAnimation();
  void layoutSubviews() override;

  const kit::LayerPtr& baseLayer() const { return baseLayer_; }
  const std::vector<kit::LayerPtr>& layerArray() const { return layerArray_; }

 private:
  kit::LayerPtr baseLayer_;
  std::vector<kit::LayerPtr> layerArray_;
  std::shared_ptr<kit::NotificationObserver> becameActive_;
};
