// Usage statistics and the ad-conversion ping. A desktop has neither service: each call is
// journalled and written to the outbox (<data>/Outbox/usage/, <data>/Outbox/conversion/);
// nothing is sent. Keys are never written or logged. Any thread.
#pragma once

#include <string>
#include <vector>

namespace kit {

class UsageStatistics {
 public:
  // Starts the client with its application key; it then receives no events.
  static void startWithAppKey(const std::string& appKey);
  static bool isStarted();
  static int startCount();  // journal: starts in this process
};

class ConversionPing {
 public:
  // One conversion report. A report that is not repeatable is written once per data folder;
  // later calls only journal it as already reported.
  static void report(const std::string& conversionId, const std::string& label, const std::string& value,
                     bool repeatable);

  struct JournalEntry {
    std::string conversionId, label, value;
    bool repeatable = false;
    bool written = false;  // false: an earlier report made this one unnecessary
  };
  static std::vector<JournalEntry> journal();
  static void clearJournal();
};

}  // namespace kit
