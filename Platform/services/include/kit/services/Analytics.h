// Event analytics. There is no analytics service on a desktop: each event is appended as one
// JSON line to <data>/Analytics/events.jsonl and kept in the journal (the newest
// kJournalCapacity events); nothing is sent.
//   {"time":"2026-12-14T00:12:03.250Z","event":"share_event","params":{"target":"mail"}}
// "params" is left out for an event logged without parameters. When the file has grown past
// its cap it is renamed events.1.jsonl (replacing an older one) and a new file is begun.
// Safe from any thread; lines never interleave.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class EventAnalytics {
 public:
  using Parameters = std::map<std::string, std::string>;

  // Starts the client with its application key (the key is kept nowhere and never written).
  static void startWithAppKey(const std::string& appKey);
  static bool isStarted();

  static void logEvent(const std::string& name);
  static void logEvent(const std::string& name, const Parameters& params);

  static std::filesystem::path eventsFile();  // <data>/Analytics/events.jsonl
  static constexpr std::size_t kDefaultFileCap = 4u << 20;
  static void setFileCapForTesting(std::size_t bytes);  // 0 restores the default

  struct JournalEntry {
    std::string name;
    std::optional<Parameters> params;  // none when logged without parameters
  };
  // The events logged since the last clearJournal, oldest first; past the capacity the oldest
  // are forgotten, so a long run holds the journal's memory bounded.
  static constexpr std::size_t kJournalCapacity = 4096;
  static std::vector<JournalEntry> journal();
  static void clearJournal();
};

}  // namespace kit
