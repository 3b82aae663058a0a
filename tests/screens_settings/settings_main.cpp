// Installs the tests' desktop before anything asks GIO (it reads the XDG folders once per
// process). Built with SETTINGS_FULL_DESKTOP it has handlers for "appstream:" (a software
// centre), "kestrocampaign:" (the partner's app) and "https:" (a browser), each recording the
// URL it is given; otherwise it has none.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "SettingsTestSupport.h"

namespace fs = std::filesystem;

namespace settingstest {
namespace {
Desktop gDesktop;

void writeFile(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  if (executable) ::chmod(p.c_str(), 0755);
}

void install() {
  std::string tmpl = (fs::temp_directory_path() / "zorvi-settings-desktop-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  Desktop& d = gDesktop;
  d.root = tmpl;
  d.record = d.root / "opened.txt";
#ifdef SETTINGS_FULL_DESKTOP
  d.full = true;
#endif
  fs::path data = d.root / "data", config = d.root / "config", bin = d.root / "bin";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  fs::create_directories(bin);
  if (d.full) {
    writeFile(bin / "handler.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + d.record.string() + "'\n", true);
    const std::pair<const char*, const char*> apps[] = {
        {"zorvi-test-store", "appstream"}, {"zorvi-test-partner", "kestrocampaign"}, {"zorvi-test-browser", "https"}};
    std::string cache = "[MIME Cache]\n";
    for (auto [name, scheme] : apps) {
      writeFile(data / "applications" / (std::string(name) + ".desktop"),
                "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=" + (bin / "handler.sh").string() +
                    " %u\nMimeType=x-scheme-handler/" + scheme + ";\nNoDisplay=true\n");
      cache += "x-scheme-handler/" + std::string(scheme) + "=" + name + ".desktop;\n";
    }
    writeFile(data / "applications" / "mimeinfo.cache", cache);
  }
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (d.root / "no-system-data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (d.root / "no-system-config").c_str(), 1);
  ::setenv("GIO_USE_VFS", "local", 1);
  // No mail program: a sent message stays in the outbox.
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
}
}  // namespace

const Desktop& desktop() { return gDesktop; }

}  // namespace settingstest

int main(int argc, char** argv) {
  settingstest::install();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(settingstest::desktop().root, ec);
  return rc;
}
