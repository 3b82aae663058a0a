/*
 * Exercises the consent prompt that answers Permissions::requestAccess, and the privacy page that
 * edits the stored answers. SetUp installs the prompt and clears both journals; TearDown
 * uninstalls the prompt and dismisses the page. Requests are shown one at a time while later ones
 * wait. An answer is stored, so a later request for the same access, or for one preset with
 * setStatus, gets the stored status without a prompt. The privacy page is opened through the
 * settings URL, and its switches write the stored status directly unless that status is
 * Restricted.
 */
#include <kit/Permissions.h>
#include <kit/services/Consent.h>
#include <kit/services/URLOpener.h>

#include <atomic>

#include "ShareTestSupport.h"

using namespace kit;
using sharetest::ShareTest;

namespace {

class Consent : public ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    ConsentPrompt::clearJournal();
    PrivacyPage::clearJournal();
    ConsentPrompt::install();
  }
  void TearDown() override {
    ConsentPrompt::uninstall();
    PrivacyPage::dismiss();
    ShareTest::TearDown();
  }

  // Held by shared_ptr and built from atomics because the completion may run after request
  // returns; -1 marks an access that has had no answer yet.
  struct Answers {
    std::atomic<int> count{0};
    std::atomic<int> camera{-1}, photos{-1};
  };
  void request(MediaAccess m, const std::shared_ptr<Answers>& a) {
    Permissions::requestAccess(m, [a, m](AuthorizationStatus s) {
      (m == MediaAccess::Camera ? a->camera : a->photos) = int(s);
      a->count++;
    });
  }
  static ::testing::AssertionResult showing(MediaAccess m) {
    // Pumps until the prompt on screen is the one for m.
    return pumpUntil([m] { return ConsentPrompt::showing() == m; });
  }
};

}  // namespace

TEST_F(Consent, TwoRequestsAreAskedOneAfterTheOtherAndStored) {
  auto answers = std::make_shared<Answers>();
  request(MediaAccess::Camera, answers);
  request(MediaAccess::Photos, answers);
  ASSERT_TRUE(showing(MediaAccess::Camera));
  screenshot("consent-prompt-camera");
  // Only one prompt at a time: one "allow" on screen, and the photo prompt waits.
  EXPECT_NE(visibleById("allow"), nullptr);
  EXPECT_NE(visibleById("dont-allow"), nullptr);
  EXPECT_NE(Automation::findByText(ConsentPrompt::question(MediaAccess::Camera)), nullptr);
  // The Photos question must not be on screen while the Camera prompt is still waiting for its
  // answer.
  EXPECT_EQ(Automation::findByText(ConsentPrompt::question(MediaAccess::Photos)), nullptr);
  EXPECT_EQ(answers->count, 0);

  ASSERT_TRUE(tapId("allow"));
  ASSERT_TRUE(showing(MediaAccess::Photos));
  EXPECT_NE(Automation::findByText(ConsentPrompt::question(MediaAccess::Photos)), nullptr);
  ASSERT_TRUE(tapId("dont-allow"));
  // Neither callback runs before its prompt is answered; here both have come in only after the two
  // taps.
  ASSERT_TRUE(pumpUntil([&] { return answers->count == 2; }));
  EXPECT_FALSE(ConsentPrompt::showing());
  EXPECT_EQ(visibleById("allow"), nullptr);
  EXPECT_EQ(answers->camera, int(AuthorizationStatus::Authorized));
  EXPECT_EQ(answers->photos, int(AuthorizationStatus::Denied));
  EXPECT_EQ(Permissions::status(MediaAccess::Camera), AuthorizationStatus::Authorized);
  EXPECT_EQ(Permissions::status(MediaAccess::Photos), AuthorizationStatus::Denied);

  // Answered once: later requests are not asked again.
  auto again = std::make_shared<Answers>();
  request(MediaAccess::Photos, again);
  ASSERT_TRUE(pumpUntil([&] { return again->count == 1; }));
  EXPECT_EQ(again->photos, int(AuthorizationStatus::Denied));
  // Four journal entries: one ask and one answer for each of the two prompted requests. The third
  // request was already settled and adds none.
  EXPECT_EQ(ConsentPrompt::journal().size(), 4u);  // two asks, two answers
}

TEST_F(Consent, ARequestSettledWhileWaitingIsNotAskedAgain) {
  auto answers = std::make_shared<Answers>();
  request(MediaAccess::Camera, answers);
  // The second request for the same access is settled by the first answer: both callbacks receive
  // Authorized, and only one ask is journalled.
  request(MediaAccess::Camera, answers);  // the start screen may ask twice
  ASSERT_TRUE(showing(MediaAccess::Camera));
  ASSERT_TRUE(tapId("allow"));
  ASSERT_TRUE(pumpUntil([&] { return answers->count == 2; }));
  EXPECT_FALSE(ConsentPrompt::showing());
  EXPECT_EQ(answers->camera, int(AuthorizationStatus::Authorized));
  int asks = 0;
  // Counts the entries whose "call" is "ask"; the bool result of the comparison adds 1 or 0.
  for (auto& e : ConsentPrompt::journal()) asks += e["call"] == "ask";
  EXPECT_EQ(asks, 1);

  // A state preset from outside (the command line) is never asked.
  ASSERT_TRUE(Permissions::setStatus(MediaAccess::Photos, AuthorizationStatus::Restricted));
  // The Restricted status set directly above is handed to this third callback without any prompt.
  request(MediaAccess::Photos, answers);
  ASSERT_TRUE(pumpUntil([&] { return answers->count == 3; }));
  EXPECT_EQ(answers->photos, int(AuthorizationStatus::Restricted));
  EXPECT_FALSE(ConsentPrompt::showing());
}

TEST_F(Consent, PrivacyPageSwitchesChangeTheStoredState) {
  // Preset states, so the switches start with camera off and photos on.
  Permissions::setStatus(MediaAccess::Camera, AuthorizationStatus::Denied);
  Permissions::setStatus(MediaAccess::Photos, AuthorizationStatus::Authorized);
  ASSERT_TRUE(URLOpener::canOpenURL(URLOpener::kSettingsURL));
  ASSERT_TRUE(URLOpener::openURL(URLOpener::kSettingsURL));
  Automation::pump();
  ASSERT_TRUE(PrivacyPage::isShowing());
  auto* camera = dynamic_cast<Switch*>(visibleById("privacy-camera"));
  auto* photos = dynamic_cast<Switch*>(visibleById("privacy-photos"));
  ASSERT_TRUE(camera && photos);
  EXPECT_FALSE(camera->isOn());
  EXPECT_TRUE(photos->isOn());
  screenshot("privacy-page");

  // Each tap flips its switch and writes the new state at once, before Done is tapped.
  ASSERT_TRUE(tapId("privacy-camera"));
  ASSERT_TRUE(tapId("privacy-photos"));
  EXPECT_EQ(Permissions::status(MediaAccess::Camera), AuthorizationStatus::Authorized);
  EXPECT_EQ(Permissions::status(MediaAccess::Photos), AuthorizationStatus::Denied);
  ASSERT_TRUE(tapId("privacy-done"));
  EXPECT_FALSE(PrivacyPage::isShowing());
  EXPECT_EQ(visibleById("privacy-camera"), nullptr);

  // A restricted access cannot be switched from the page.
  Permissions::setStatus(MediaAccess::Camera, AuthorizationStatus::Restricted);
  PrivacyPage::show();
  // Tapping a Restricted switch changes neither the stored status nor the switch, which stays off.
  ASSERT_TRUE(tapId("privacy-camera"));
  EXPECT_EQ(Permissions::status(MediaAccess::Camera), AuthorizationStatus::Restricted);
  EXPECT_FALSE(dynamic_cast<Switch*>(visibleById("privacy-camera"))->isOn());
}
