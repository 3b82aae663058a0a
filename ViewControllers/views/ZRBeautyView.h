// The beauty panel: five level buttons, evenly spaced, bound to a screen's edit settings. A tap
// sets the settings' beauty level and reports it; the button of the current level is shown
// selected whatever changed the level. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZREditParam.h"
#include "kit/UI.h"

class ZRBeautyButton : public kit::Button {
 public:
  static constexpr double kSize = 40;
  // A button for `level` (0 to 4) with the pictures "<level + 1>-normal" and "-pressed".
  static std::shared_ptr<ZRBeautyButton> buttonWithLevel(std::uint64_t level);
  std::uint64_t level() const { return level_; }
  std::string className() const override { return "ZRBeautyButton"; }

 private:
  std::uint64_t level_ = 0;
};

class ZRBeautyView : public kit::View {
 public:
  static constexpr std::uint64_t kLevelCount = 5;

  // The panel with its row of buttons; the creator gives it its frame.
  static std::shared_ptr<ZRBeautyView> initWithFrame(const kit::Rect& frame);

  // Binds the panel to `param` (held, and observed from its current level on). Called once.
  void bindData(const ZREditParamPtr& param);

  // The analytics event sent on a tap ("camera_select_beautify", "preview_select_beautify").
  void setEventName(const std::string& name) { eventName_ = name; }
  const std::string& eventName() const { return eventName_; }
  const std::vector<std::shared_ptr<ZRBeautyButton>>& levelBtnArray() const { return levelBtnArray_; }
  const ZREditParamPtr& param() const { return param_; }
  std::string className() const override { return "ZRBeautyView"; }

 private:
  ZRBeautyView() = default;
  void setupArrayBtns();

  std::string eventName_;
  std::vector<std::shared_ptr<ZRBeautyButton>> levelBtnArray_;
  ZREditParamPtr param_;
  std::unique_ptr<kit::Observer> observer_;
};
