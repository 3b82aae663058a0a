// A desktop of the tests' own: XDG folders in a temporary directory with applications that
// handle "kestrocampaign:", "appstream:" and "https:" URLs through a script that records its argument,
// indexed as update-desktop-database does. Made once per process, before GIO reads the
// environment.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  TestDesktop() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "zorvi-xdg-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    record_ = root_ / "opened.txt";
    auto apps = root_ / "data/applications";
    fs::create_directories(apps);
    fs::create_directories(root_ / "dirs");
    fs::create_directories(root_ / "config");
    auto script = root_ / "handler.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_.string() << "'\n";
    ::chmod(script.c_str(), 0755);
    std::ofstream(apps / "zorvi-test-partner.desktop")
        << "[Desktop Entry]\nType=Application\nName=Partner\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/kestrocampaign;\nNoDisplay=true\n";
    std::ofstream(apps / "zorvi-test-store.desktop")
        << "[Desktop Entry]\nType=Application\nName=Store\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/appstream;\nNoDisplay=true\n";
    std::ofstream(apps / "zorvi-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
    // GIO finds the handlers of a type through the index that update-desktop-database writes.
    std::ofstream(apps / "mimeinfo.cache") << "[MIME Cache]\n"
                                           << "x-scheme-handler/kestrocampaign=zorvi-test-partner.desktop;\n"
                                           << "x-scheme-handler/appstream=zorvi-test-store.desktop;\n"
                                           << "x-scheme-handler/https=zorvi-test-browser.desktop;\n";
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root_ / "dirs").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root_ / "config").c_str(), 1);
  }

  std::filesystem::path root_;
  std::filesystem::path record_;
};

}  // namespace kit::test
