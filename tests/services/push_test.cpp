/*
 * Tests the push and usage clients against a temporary data folder and reads the JSON records they
 * leave in the outbox. outboxRecords gathers a service's visible .json files in name order, so
 * record indexes follow file names. The push test wires the shell's token and notification
 * handlers into the client, registers settings, and pumps the main run loop to receive the token.
 * It then checks the two outbox records, the journal, and that the app key never appears. The
 * second test checks the usage start record and that a conversion reported twice is written once.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kit/Dispatch.h"
#include "kit/services/Push.h"
#include "kit/services/UsageStatistics.h"
#include "kit/testing/TempDataDir.h"

using kit::PushNotifications;

namespace {

// A missing folder sets ec and yields no records instead of throwing. Names starting with a dot
// are skipped, and sorting by path gives a stable order, here the settings record before the token
// record.
std::vector<kit::Value> outboxRecords(const std::filesystem::path& data, const std::string& service) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(data / "Outbox" / service, ec))
    if (e.path().extension() == ".json" && e.path().filename().string()[0] != '.') files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<kit::Value> records;
  for (const auto& f : files) {
    std::ifstream in(f);
    records.push_back(kit::Value::parse(in));
  }
  return records;
}

}  // namespace

TEST(PushTest, RegistrationHandsTheApplicationAKeptTokenAndNotificationsReachIt) {
  kit::test::TempDataDir data;
  kit::test::ManualClock clock;
  // Emptied first so the four journal entries counted below come from this test only.
  PushNotifications::clearJournal();
  std::vector<std::string> tokens;
  std::vector<kit::Value> received;
  // The shell's two entries hand both to the push client, as the application delegate does.
  PushNotifications::setDeviceTokenHandler([&](const std::string& token) {
    tokens.push_back(token);
    PushNotifications::registerDeviceToken(token);
  });
  PushNotifications::setRemoteNotificationHandler([&](const kit::Value& info) {
    received.push_back(info);
    PushNotifications::handleRemoteNotification(info);
  });

  PushNotifications::startWithAppKey("secret-key", {});
  kit::PushSettings settings;
  settings.types = kit::PushSettings::Badge | kit::PushSettings::Sound | kit::PushSettings::Alert;
  settings.categories = {{"category1",
                          {{"action1_identifier", "Accept", kit::PushAction::Activation::Foreground, false, false},
                           {"action2_identifier", "Reject", kit::PushAction::Activation::Background, true, true}}}};
  PushNotifications::registerForRemoteNotifications(settings);
  EXPECT_TRUE(tokens.empty());  // handed over on the main queue, not inside the call
  kit::RunLoop::main().pumpUntilIdle();
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].size(), 64u);
  EXPECT_EQ(PushNotifications::deviceToken(), tokens[0]);  // made once, kept

  auto records = outboxRecords(data.path(), "push");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["types"], kit::Value({"badge", "sound", "alert"}));
  const auto& actions = records[0]["categories"][0]["actions"];
  EXPECT_EQ(records[0]["categories"][0]["identifier"], "category1");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0]["title"], "Accept");
  EXPECT_EQ(actions[1]["activation"], "background");
  EXPECT_EQ(actions[1]["destructive"], true);
  EXPECT_EQ(records[1]["token"], tokens[0]);
  // The app key passed to startWithAppKey must not be written into any record.
  for (const auto& r : records) EXPECT_EQ(r.dump().find("secret-key"), std::string::npos);

  PushNotifications::deliverRemoteNotificationForTesting({{"aps", {{"alert", "hello"}}}});
  ASSERT_EQ(received.size(), 1u);
  auto journal = PushNotifications::journal();
  // Four entries, the last being the delivered notification; the earlier three are not inspected
  // here.
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[3].call, "notification");
  EXPECT_EQ(journal[3].detail["aps"]["alert"], "hello");
  // The handlers capture locals by reference, so they are cleared before those locals go out of
  // scope.
  PushNotifications::setDeviceTokenHandler(nullptr);
  PushNotifications::setRemoteNotificationHandler(nullptr);
}

TEST(PushTest, UsageStartAndTheOnceOnlyConversionGoToTheOutbox) {
  kit::test::TempDataDir data;
  kit::ConversionPing::clearJournal();
  kit::UsageStatistics::startWithAppKey("0123456789abcdef01234567");
  EXPECT_TRUE(kit::UsageStatistics::isStarted());
  auto usage = outboxRecords(data.path(), "usage");
  ASSERT_EQ(usage.size(), 1u);
  // The key passed at start must not appear in the usage record.
  EXPECT_EQ(usage[0].dump().find("0123456789abcdef01234567"), std::string::npos);

  kit::ConversionPing::report("963518204", "Zr4Kp9Wq2Xy7-ABCdef", "0.00", false);
  kit::ConversionPing::report("963518204", "Zr4Kp9Wq2Xy7-ABCdef", "0.00", false);  // the next launch
  auto pings = outboxRecords(data.path(), "conversion");
  // Only one record: because repeatable is false, the second report is journaled with written
  // false and produces no file.
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0]["value"], "0.00");
  EXPECT_EQ(pings[0]["repeatable"], false);
  auto journal = kit::ConversionPing::journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_TRUE(journal[0].written);
  EXPECT_FALSE(journal[1].written);
}
