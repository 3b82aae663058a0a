// Screens that zorvi-testhost can show at the bottom of the root navigation stack, by name
// (`zorvi-testhost --screen NAME`), so flows can walk a screen before the application reaches
// it. A file in tests/testhost registers one:
//
//   ZR_REGISTER_TEST_SCREEN("strips", [] { return std::make_shared<StripsHostScreen>(); });
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <kit/ui/Screen.h>

class ZRTestScreens {
 public:
  using Factory = std::function<kit::ViewControllerPtr()>;
  // False (and logged) when the name is taken.
  static bool add(const std::string& name, Factory factory);
  // nullptr for an unknown name.
  static Factory find(const std::string& name);
  static std::vector<std::string> names();
};

#define ZR_TEST_SCREEN_CONCAT2(a, b) a##b
#define ZR_TEST_SCREEN_CONCAT(a, b) ZR_TEST_SCREEN_CONCAT2(a, b)
#define ZR_REGISTER_TEST_SCREEN(NAME, FACTORY) \
  static const bool ZR_TEST_SCREEN_CONCAT(zrTestScreenRegistered_, __LINE__) = ZRTestScreens::add(NAME, FACTORY)
