// Installs the test desktop before any test runs (GIO reads the XDG folders once per
// process): .desktop handlers for pictures and for the URL schemes the clients ask about, a
// Pictures folder, and a stand-in xdg-email. Built with SHARE_PLAIN_DESKTOP it installs an
// empty desktop instead: no handler for anything, no mail program.
#include <sys/stat.h>

#include "PrivateDesktop.h"
#include "ShareTestSupport.h"

using kit::test::PrivateDesktop;
namespace fs = std::filesystem;

namespace sharetest {

Desktop gDesktop;

namespace {

void install() {
  PrivateDesktop t("zorvi-desktop");
  Desktop& d = gDesktop;
  d.root = t.root;
  d.pictures = d.root / "Pictures";
  d.launchFifo = d.root / "launch.fifo";
  d.mailLog = d.root / "xdg-email.log";
#ifdef SHARE_PLAIN_DESKTOP
  d.plain = true;
#endif
  ::mkfifo(d.launchFifo.c_str(), 0600);
  const fs::path apps = t.data / "applications";
  const std::string handler = (t.bin / "handler.sh").string();
  if (!d.plain) {
    // Opening the fifo read-write never blocks, so a handler never hangs without a reader.
    PrivateDesktop::writeFile(t.bin / "handler.sh",
                              "#!/bin/sh\nprintf '%s\\n' \"$*\" 1<>\"" + d.launchFifo.string() + "\"\n", true);
    PrivateDesktop::writeFile(apps / "zorvi-test-viewer.desktop",
                              "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=" + handler +
                                  " viewer %f\nMimeType=image/jpeg;image/png;\n");
    PrivateDesktop::writeFile(apps / "zorvi-test-chat.desktop",
                              "[Desktop Entry]\nType=Application\nName=Test Chat\nExec=" + handler +
                                  " chat %u\nMimeType=image/jpeg;x-scheme-handler/whatsapp;x-scheme-handler/fbapi;"
                                  "x-scheme-handler/weixin;\n");
    PrivateDesktop::writeFile(apps / "zorvi-test-mail.desktop",
                              "[Desktop Entry]\nType=Application\nName=Test Mail\nExec=" + handler +
                                  " mail %u\nMimeType=x-scheme-handler/mailto;\n");
    // What update-desktop-database makes of the entries' MimeType lines.
    PrivateDesktop::writeFile(
        apps / "mimeinfo.cache",
        "[MIME Cache]\nimage/jpeg=zorvi-test-viewer.desktop;zorvi-test-chat.desktop;\n"
        "image/png=zorvi-test-viewer.desktop;\nx-scheme-handler/whatsapp=zorvi-test-chat.desktop;\n"
        "x-scheme-handler/fbapi=zorvi-test-chat.desktop;\nx-scheme-handler/weixin=zorvi-test-chat.desktop;\n"
        "x-scheme-handler/mailto=zorvi-test-mail.desktop;\n");
    PrivateDesktop::writeFile(
        t.config / "mimeapps.list",
        "[Default Applications]\nimage/jpeg=zorvi-test-viewer.desktop\nimage/png=zorvi-test-viewer.desktop\n");
    PrivateDesktop::writeFile(
        t.bin / "xdg-email",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + d.mailLog.string() + "\"\n", true);
  }
  PrivateDesktop::writeFile(t.config / "user-dirs.dirs", "XDG_PICTURES_DIR=\"" + d.pictures.string() + "\"\n");
  t.use();
}

}  // namespace

const Desktop& desktop() { return gDesktop; }

}  // namespace sharetest

int main(int argc, char** argv) {
  sharetest::install();
  return PrivateDesktop::runAllTestsThenRemove(argc, argv, sharetest::gDesktop.root);
}
