// A system-style alert with a title, a message and buttons stacked under them, over the key
// window. Each button's identifier is its title. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/UI.h"

namespace kit {

class ChoiceAlert : public View {
 public:
  // Shows the alert; chosen(index) runs once, after the alert has gone.
  static std::shared_ptr<ChoiceAlert> show(const std::string& title, const std::string& message,
                                           const std::vector<std::string>& buttons,
                                           std::function<void(std::size_t)> chosen);
  void layoutSubviews() override;

 private:
  void choose(std::size_t index);

  ViewPtr box_;
  std::shared_ptr<Label> title_, message_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::vector<ViewPtr> separators_;
  std::function<void(std::size_t)> chosen_;
};

}  // namespace kit
