// Shared set-up of the sharing-service tests: a fresh data folder, the test clock, a window,
// and the test desktop that share_main.cpp installs before anything asks GIO.
#pragma once

#include <gtest/gtest.h>
#include <kit/Dispatch.h>
#include <kit/Image.h>
#include <kit/UI.h>
#include <kit/testing/TempDataDir.h>

#include "UiTestSupport.h"

#include <filesystem>
#include <string>

namespace sharetest {

// The test desktop (see share_main.cpp).
struct Desktop {
  std::filesystem::path root;        // everything below lives here
  std::filesystem::path pictures;    // the user's Pictures folder
  std::filesystem::path launchFifo;  // the handler writes "<role> <argument>" lines here
  std::filesystem::path mailLog;     // the stand-in xdg-email writes its arguments here
  bool plain = false;                // no handlers at all (a plain desktop)
};
const Desktop& desktop();

class ShareTest : public uitest::UiTest, protected uitest::Driving {
 protected:
  static kit::ImagePtr picture(int w = 40, int h = 30) { return uitest::halvesPicture(w, h); }
  static void screenshot(const std::string& name) { uitest::screenshot(name); }

  kit::test::TempDataDir data;
};

}  // namespace sharetest
