// A desktop of the tests' own: XDG folders in a temporary directory with applications that
// handle "kestrocampaign:", "appstream:" and "https:" URLs through a script that records its argument,
// indexed as update-desktop-database does. Made once per process, before GIO reads the
// environment; PATH stays the person's.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PrivateDesktop.h"
#include "kit/Dispatch.h"

namespace kit::test {

class TestDesktop {
 public:
  static TestDesktop& shared() {
    static TestDesktop desktop;
    return desktop;
  }

  const std::filesystem::path& recordFile() const { return record_; }

  // Lines the handler recorded, after waiting (bounded) until at least `lines` are there.
  std::string waitForRecord(int lines = 1) const {
    std::string text;
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(record_);
      std::stringstream ss;
      ss << in.rdbuf();
      text = ss.str();
      if (std::count(text.begin(), text.end(), '\n') >= lines) break;
      kit::Semaphore().wait(0.01);
    }
    return text;
  }

  void clearRecord() {
    std::error_code ec;
    std::filesystem::remove(record_, ec);
  }

  ~TestDesktop() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  TestDesktop() : desktop_("zorvi-xdg") {
    root_ = desktop_.root;
    record_ = root_ / "opened.txt";
    std::filesystem::create_directories(root_ / "dirs");
    desktop_.addRecordingHandlers(
        record_,
        {{"zorvi-test-partner", "kestrocampaign"}, {"zorvi-test-store", "appstream"}, {"zorvi-test-browser", "https"}});
    ::setenv("XDG_DATA_HOME", desktop_.data.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root_ / "dirs").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", desktop_.config.c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", desktop_.config.c_str(), 1);
  }

  PrivateDesktop desktop_;
  std::filesystem::path root_;
  std::filesystem::path record_;
};

}  // namespace kit::test
