// Shared set-up of the sharing-service tests: a fresh data folder, the test clock, a window,
// and the test desktop that share_main.cpp installs before anything asks GIO.
#pragma once

#include <gtest/gtest.h>
#include <kit/Dispatch.h>
#include <kit/Image.h>
#include <kit/UI.h>
#include <kit/testing/TempDataDir.h>

#include "UiTestSupport.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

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

class ShareTest : public uitest::UiTest {
 protected:

  // The visible view with this automation identifier (the front-most), or nullptr.
  static kit::View* byId(const std::string& id) {
    return kit::Automation::findByIdentifier(id);
  }
  static bool tapId(const std::string& id) {
    kit::View* v = byId(id);
    if (!v) return false;
    kit::Automation::tap(v);
    return true;
  }
  // Pumps the main queue until `done` holds, for at most `seconds` of real time (work that
  // other threads and processes finish).
  static bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      kit::Automation::pump();
      std::this_thread::yield();
    }
    return true;
  }
  // A small picture: red left half, blue right half.
  static kit::ImagePtr picture(int w = 40, int h = 30) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
        p[0] = x < w / 2 ? 230 : 20;
        p[1] = 40;
        p[2] = x < w / 2 ? 20 : 230;
        p[3] = 255;
      }
    return kit::Image::create(w, h, std::move(px));
  }
  // Writes the screen as PNG into the build folder for a person to look at.
  static void screenshot(const std::string& name) {
    kit::Automation::screenshotPNG(std::filesystem::current_path() / (name + ".png"));
  }

  kit::test::TempDataDir data;
};

}  // namespace sharetest
