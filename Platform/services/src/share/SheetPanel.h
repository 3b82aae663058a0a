// The bottom sheet that the open-in menu and the activity sheet show: a dimmed backdrop, a
// rounded panel with a header (an optional picture and a line of text) and one row per
// choice, and a separate `activity-cancel` row under it. A tap on the backdrop cancels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <kit/UI.h>

namespace kit::share {

class SheetPanel : public View {
 public:
  static constexpr double kRowHeight = 57, kMargin = 8, kCorner = 13, kThumbSide = 64;
  struct Choice {
    std::string title, identifier;
    std::function<void()> action;
  };

  SheetPanel(const std::string& header, ImagePtr picture, const std::string& note);
  // Sets the rows and the cancel action; call once, after the panel is held by a shared_ptr.
  void setChoices(std::vector<Choice> choices, std::function<void()> onCancel);
  void layoutSubviews() override;

 private:
  double panelHeight() const;
  ViewPtr panel_, cancelBox_;
  std::shared_ptr<ImageView> picture_;
  std::shared_ptr<Label> header_, note_;
  std::vector<std::shared_ptr<Button>> rows_;
  std::vector<ViewPtr> lines_;
  std::shared_ptr<Button> cancel_, backdrop_;
  std::vector<Choice> choices_;
  std::function<void()> onCancel_;
};

}  // namespace kit::share
