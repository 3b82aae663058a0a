// Installs the tests' desktop before anything asks GIO (it reads the XDG folders once per
// process). Built with SETTINGS_FULL_DESKTOP it has handlers for "appstream:" (a software
// centre), "kestrocampaign:" (the partner's app) and "https:" (a browser), each recording the
// URL it is given; otherwise it has none.
#include "PrivateDesktop.h"
#include "SettingsTestSupport.h"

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
  if (d.full)
    t.addRecordingHandlers(
        d.record,
        {{"zorvi-test-store", "appstream"}, {"zorvi-test-partner", "kestrocampaign"}, {"zorvi-test-browser", "https"}});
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
