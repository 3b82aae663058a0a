// The application's own delegate, launched over a first screen that the test or benchmark
// chooses instead of the one the product opens with. Needs zr_shell.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "AppDelegate.h"

namespace zrtest {

class HostDelegate : public AppDelegate {
 public:
  explicit HostDelegate(kit::ViewControllerPtr first) : first_(std::move(first)) {}

 protected:
  kit::ViewControllerPtr firstScreen(const std::map<std::string, std::string>&) override { return first_; }

 private:
  kit::ViewControllerPtr first_;
};

}  // namespace zrtest
