// Installs the test desktop before any test runs (GIO reads the XDG folders once per
// process): .desktop handlers for pictures and for the URL schemes the clients ask about, a
// Pictures folder, and a stand-in xdg-email. Built with SHARE_PLAIN_DESKTOP it installs an
// empty desktop instead: no handler for anything, no mail program.
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "ShareTestSupport.h"

namespace fs = std::filesystem;

namespace sharetest {

namespace {

}  // namespace
Desktop gDesktop;
namespace {

void writeFile(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  if (executable) ::chmod(p.c_str(), 0755);
}

void install() {
  std::string tmpl = (fs::temp_directory_path() / "zorvi-desktop-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  Desktop& d = gDesktop;
  d.root = tmpl;
  d.pictures = d.root / "Pictures";
  d.launchFifo = d.root / "launch.fifo";
  d.mailLog = d.root / "xdg-email.log";
#ifdef SHARE_PLAIN_DESKTOP
  d.plain = true;
#endif
  fs::path data = d.root / "data", config = d.root / "config", bin = d.root / "bin";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  fs::create_directories(bin);
  ::mkfifo(d.launchFifo.c_str(), 0600);
  if (!d.plain) {
    // Opening the fifo read-write never blocks, so a handler never hangs without a reader.
    writeFile(bin / "handler.sh",
              "#!/bin/sh\nprintf '%s\\n' \"$*\" 1<>\"" + d.launchFifo.string() + "\"\n", true);
    writeFile(data / "applications" / "zorvi-test-viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=" + (bin / "handler.sh").string() +
                  " viewer %f\nMimeType=image/jpeg;image/png;\n");
    writeFile(data / "applications" / "zorvi-test-chat.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Chat\nExec=" + (bin / "handler.sh").string() +
                  " chat %u\nMimeType=image/jpeg;x-scheme-handler/whatsapp;x-scheme-handler/fbapi;"
                  "x-scheme-handler/weixin;\n");
    writeFile(data / "applications" / "zorvi-test-mail.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Mail\nExec=" + (bin / "handler.sh").string() +
                  " mail %u\nMimeType=x-scheme-handler/mailto;\n");
    // What update-desktop-database makes of the entries' MimeType lines.
    writeFile(data / "applications" / "mimeinfo.cache",
              "[MIME Cache]\nimage/jpeg=zorvi-test-viewer.desktop;zorvi-test-chat.desktop;\n"
              "image/png=zorvi-test-viewer.desktop;\nx-scheme-handler/whatsapp=zorvi-test-chat.desktop;\n"
              "x-scheme-handler/fbapi=zorvi-test-chat.desktop;\nx-scheme-handler/weixin=zorvi-test-chat.desktop;\n"
              "x-scheme-handler/mailto=zorvi-test-mail.desktop;\n");
    writeFile(config / "mimeapps.list",
              "[Default Applications]\nimage/jpeg=zorvi-test-viewer.desktop\nimage/png=zorvi-test-viewer.desktop\n");
    writeFile(bin / "xdg-email",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + d.mailLog.string() + "\"\n", true);
  }
  writeFile(config / "user-dirs.dirs", "XDG_PICTURES_DIR=\"" + d.pictures.string() + "\"\n");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (d.root / "no-system-data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (d.root / "no-system-config").c_str(), 1);
  ::setenv("GIO_USE_VFS", "local", 1);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
}

}  // namespace

const Desktop& desktop() { return gDesktop; }

}  // namespace sharetest

int main(int argc, char** argv) {
  sharetest::install();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(sharetest::gDesktop.root, ec);
  return rc;
}
