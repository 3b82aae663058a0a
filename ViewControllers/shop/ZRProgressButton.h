// The wide download button of the pack pages: three titles (before, during, after the
// download), a green fill that grows from left to right while the timed download plays, and a
// bounce once it is done. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <kit/UI.h>

class ZRProgressButton : public kit::Button {
 public:
  static std::shared_ptr<ZRProgressButton> create() { return std::make_shared<ZRProgressButton>(); }

  std::string startString;
  std::string processString;
  std::string doneString;
  // A stored value: the screen changes only at the next _progress_updateUI.
  bool done = false;

  // Colours and the normal-state title for the state; makes the fill view on first call.
  void _progress_updateUI();
  // Grey with processString, then the fill grows over D = 2 or 3 s; D seconds later (main
  // queue) `finish` runs, then _progress_updateUI, then the bounce.
  void processWithFinishBlock(std::function<void()> finish);
  // A download that did not complete (from `finish`, leaving done false): the fill empties.
  void clearProgress();
  // Both set the normal-state title whatever `state` says; each clears the other kind.
  void setTitle(const std::string& title, unsigned state = kit::StateNormal);
  void setTitle(const kit::AttributedString& title, unsigned state = kit::StateNormal);
  bool _isProcessing() const { return !isUserInteractionEnabled(); }

  // The last download's duration in seconds (0 before any).
  double lastDuration() const { return lastDuration_; }
  const kit::ViewPtr& progressView() const { return progressBGView_; }
  const std::shared_ptr<kit::ShapeLayer>& progressMask() const { return mask_; }
  // Tests: the next download's random number (D = 2 + (r mod 5) / 3).
  static void setRandomForTesting(std::function<std::uint32_t()> random);

  void layoutSubviews() override;

 private:
  kit::ViewPtr progressBGView_;
  std::shared_ptr<kit::ShapeLayer> mask_;
  // The mask covers the whole button (done, or a download started) rather than nothing.
  bool maskFull_ = false;
  double lastDuration_ = 0;
};
