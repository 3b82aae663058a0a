// A private desktop for one test program: a fresh folder with its own XDG data and config
// folders and a bin folder first on PATH, so GIO and the programs a test starts see only the
// handlers the test writes there. GIO reads the XDG folders once per process: a test main
// makes the desktop, writes its handlers, calls use() and only then runs the tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kit::test {

class PrivateDesktop {
 public:
  // Makes "<prefix>-XXXXXX" in the temporary folder, with data/applications, config and bin.
  explicit PrivateDesktop(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    data = root / "data";
    config = root / "config";
    bin = root / "bin";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(bin);
  }

  // Writes `text` to `p`, making its folders; `executable` makes it a script that runs.
  static void writeFile(const std::filesystem::path& p, const std::string& text, bool executable = false) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
    if (executable) ::chmod(p.c_str(), 0755);
  }

  // Applications that take URLs of their schemes, each a (desktop file name, scheme) pair, all
  // run by one script that appends the URL it is given to `record` as a line; indexed as
  // update-desktop-database does (GIO finds a scheme's handler through that index).
  void addRecordingHandlers(const std::filesystem::path& record,
                            const std::vector<std::pair<std::string, std::string>>& apps) const {
    const std::filesystem::path handler = bin / "handler.sh";
    writeFile(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n", true);
    std::string cache = "[MIME Cache]\n";
    for (const auto& [name, scheme] : apps) {
      writeFile(data / "applications" / (name + ".desktop"),
                "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + handler.string() +
                    " %u\nMimeType=x-scheme-handler/" + scheme + ";\nNoDisplay=true\n");
      cache += "x-scheme-handler/" + scheme + "=" + name + ".desktop;\n";
    }
    writeFile(data / "applications" / "mimeinfo.cache", cache);
  }

  // Points the process at this desktop: no system data or config folders, local files only,
  // and PATH with bin before the system's (a program the test did not put there is the real one).
  void use() const {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "no-system-data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "no-system-config").c_str(), 1);
    ::setenv("GIO_USE_VFS", "local", 1);
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  }

  // Runs every test, then removes the desktop; answers the test run's exit code.
  static int runAllTestsThenRemove(int argc, char** argv, const std::filesystem::path& root) {
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
  }

  std::filesystem::path root;    // everything below lives here
  std::filesystem::path data;    // XDG_DATA_HOME (its applications folder holds .desktop files)
  std::filesystem::path config;  // XDG_CONFIG_HOME
  std::filesystem::path bin;     // first on PATH
};

}  // namespace kit::test
