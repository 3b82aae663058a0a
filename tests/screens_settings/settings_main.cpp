// Installs the tests' desktop before anything asks GIO (it reads the XDG folders once per
// process). Built with SETTINGS_FULL_DESKTOP it has handlers for "appstream:" (a software
// centre), "kestrocampaign:" (the partner's app) and "https:" (a browser), each recording the
// URL it is given; otherwise it has none.
#include "SettingsTestSupport.h"
#include "PrivateDesktop.h"

using kit::test::PrivateDesktop;

namespace settingstest {
namespace {
Desktop gDesktop;

void install() {
  PrivateDesktop t("zorvi-settings-desktop");
  Desktop& d = gDesktop;
  d.root = t.root;
  d.record = d.root / "opened.txt";
#ifdef SETTINGS_FULL_DESKTOP
  d.full = true;
#endif
  if (d.full) {
    PrivateDesktop::writeFile(t.bin / "handler.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + d.record.string() + "'\n", true);
    const std::pair<const char*, const char*> apps[] = {
        {"zorvi-test-store", "appstream"}, {"zorvi-test-partner", "kestrocampaign"}, {"zorvi-test-browser", "https"}};
    std::string cache = "[MIME Cache]\n";
    for (auto [name, scheme] : apps) {
      PrivateDesktop::writeFile(t.data / "applications" / (std::string(name) + ".desktop"),
                             "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=" +
                                 (t.bin / "handler.sh").string() + " %u\nMimeType=x-scheme-handler/" + scheme +
                                 ";\nNoDisplay=true\n");
      cache += "x-scheme-handler/" + std::string(scheme) + "=" + name + ".desktop;\n";
    }
    PrivateDesktop::writeFile(t.data / "applications" / "mimeinfo.cache", cache);
  }
  // No mail program on PATH: a sent message stays in the outbox.
  t.use();
}
}  // namespace

const Desktop& desktop() { return gDesktop; }

}  // namespace settingstest

int main(int argc, char** argv) {
  settingstest::install();
  return PrivateDesktop::runAllTestsThenRemove(argc, argv, settingstest::desktop().root);
}
