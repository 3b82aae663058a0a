// The camera screen's self-timer: counts whole seconds down, showing each number big in the
// middle of the screen as it fades, and then fires. Main thread.
#pragma once

#include <functional>
#include <memory>

#include <kit/Dispatch.h>
#include <kit/ui/Controls.h>

class ZRCameraSelfTimer : public std::enable_shared_from_this<ZRCameraSelfTimer> {
 public:
  // The numbers are shown centred in `host`, just above `below`; `fire` runs when the count ends.
  ZRCameraSelfTimer(std::weak_ptr<kit::View> host, std::weak_ptr<kit::View> below, std::function<void()> fire);
  ~ZRCameraSelfTimer();

  // Shows `seconds` now, then one less each second; fires one second after showing 1.
  void start(int seconds);
  // Stops the count without firing; nothing when none runs.
  void cancel();
  bool isCounting() const { return countDownTimer_ && countDownTimer_->isValid(); }

 private:
  void timerCountDown();
  void showCountDownUI(int number);

  std::weak_ptr<kit::View> host_, below_;
  std::function<void()> fire_;
  std::shared_ptr<kit::Timer> countDownTimer_;
  int countDown_ = 0;
  std::shared_ptr<kit::Label> countDownLabel_;
};
