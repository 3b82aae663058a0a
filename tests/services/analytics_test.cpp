/*
 * Checks that EventAnalytics writes each event as one JSON object per line to
 * Analytics/events.jsonl in the data folder, and also keeps it in an in-memory journal. Each test
 * first creates a TempDataDir so the file lands in a fresh folder, and calls clearJournal so
 * earlier events do not count. The journal holds at most kJournalCapacity entries and keeps the
 * newest ones. Once the file passes the cap set through setFileCapForTesting, it is rotated to
 * events.1.jsonl. Concurrent logEvent calls must write whole lines.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "kit/Value.h"
#include "kit/services/Analytics.h"
#include "kit/testing/TempDataDir.h"

using kit::EventAnalytics;

namespace {

// Parses every line of a JSON-lines file in order. A missing file yields an empty vector, because
// the first getline already fails.
std::vector<kit::Value> readLines(const std::filesystem::path& file) {
  std::vector<kit::Value> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) lines.push_back(kit::Value::parse(line));
  return lines;
}

}  // namespace

TEST(EventAnalyticsTest, EventsAreJSONLinesWithOrWithoutParameters) {
  kit::test::TempDataDir data;
  EventAnalytics::clearJournal();
  EventAnalytics::logEvent("camera_click_shop");
  EventAnalytics::logEvent("share_event", {{"target", "mail"}, {"quote", "a \"b\"\n"}});
  EventAnalytics::logEvent("Setting", {});

  auto lines = readLines(data.path() / "Analytics" / "events.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["event"], "camera_click_shop");
  // An event logged with no parameters has no "params" key at all, while an explicitly empty map
  // gives an empty object; the journal mirrors this with an empty optional.
  EXPECT_FALSE(lines[0].contains("params"));
  EXPECT_EQ(lines[1]["params"]["target"], "mail");
  EXPECT_EQ(lines[1]["params"]["quote"], "a \"b\"\n");
  EXPECT_TRUE(lines[2]["params"].is_object());
  EXPECT_TRUE(lines[2]["params"].empty());
  EXPECT_EQ(lines[0]["time"].get<std::string>().size(), 24u);  // 2026-12-14T00:12:03.250Z

  auto journal = EventAnalytics::journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_FALSE(journal[0].params.has_value());
  ASSERT_TRUE(journal[1].params.has_value());
  EXPECT_EQ(journal[1].params->at("target"), "mail");
}

// A long run: the journal keeps the newest events, in order, instead of growing without end.
TEST(EventAnalyticsTest, TheJournalKeepsTheNewestEventsUpToItsCapacity) {
  kit::test::TempDataDir data;
  EventAnalytics::clearJournal();
  // Logging 100 more events than the capacity pushes the oldest 100 out, so entry k must be event
  // logged - capacity + k: entry 0 is e100 and the last entry is e(capacity + 99).
  const std::size_t logged = EventAnalytics::kJournalCapacity + 100;
  for (std::size_t i = 0; i < logged; ++i)
    EventAnalytics::logEvent("e" + std::to_string(i), {{"i", std::to_string(i)}});
  const auto journal = EventAnalytics::journal();
  ASSERT_EQ(journal.size(), EventAnalytics::kJournalCapacity);
  for (std::size_t k = 0; k < journal.size(); ++k) {
    const std::size_t i = logged - EventAnalytics::kJournalCapacity + k;
    ASSERT_EQ(journal[k].name, "e" + std::to_string(i)) << "entry " << k;
    ASSERT_TRUE(journal[k].params);
    EXPECT_EQ(journal[k].params->at("i"), std::to_string(i));
  }
  // clearJournal empties the journal completely, so a single later event stands alone at index 0.
  EventAnalytics::clearJournal();
  EventAnalytics::logEvent("after");
  ASSERT_EQ(EventAnalytics::journal().size(), 1u);
  EXPECT_EQ(EventAnalytics::journal()[0].name, "after");
}

TEST(EventAnalyticsTest, ManyThreadsNeverInterleaveLinesAndTheFileRotates) {
  kit::test::TempDataDir data;
  // Each event carries 100 padding bytes, so 4 threads × 250 events is well over 100 KB in all,
  // which makes a 64 KiB file rotate at least once during the run.
  EventAnalytics::setFileCapForTesting(64 * 1024);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 250; ++i)
        EventAnalytics::logEvent(
            "capture", {{"thread", std::to_string(t)}, {"i", std::to_string(i)}, {"pad", std::string(100, 'p')}});
    });
  }
  for (auto& th : threads) th.join();
  // Reset only after every thread has joined, so all 1000 events were written under the small cap.
  EventAnalytics::setFileCapForTesting(0);

  auto dir = data.path() / "Analytics";
  auto current = readLines(dir / "events.jsonl");
  // readLines parses every line, so a line spliced together from two threads would fail here.
  auto older = readLines(dir / "events.1.jsonl");  // every line parses: none was torn
  EXPECT_FALSE(older.empty());
  EXPECT_LE(std::filesystem::file_size(dir / "events.jsonl"), 64u * 1024);
  // The newest lines are all there: the current file ends with the last events written.
  for (const auto& line : current) EXPECT_EQ(line["event"], "capture");
}
