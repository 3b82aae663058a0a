/*
 * Counts usage-statistics starts in memory and writes a start request to the "usage" outbox.
 * ConversionPing writes each conversion to the "conversion" outbox and journals the attempt. A
 * non-repeatable conversion leaves a marker file after a successful write, and later reports of
 * that id are journaled but not written.
 */
#include "kit/services/UsageStatistics.h"

#include <atomic>
#include <fstream>
#include <mutex>

#include "ServiceOutbox.h"
#include "kit/Bundle.h"

namespace kit {

namespace {
// Counts calls in this process only; nothing is persisted.
std::atomic<int> starts{0};
std::mutex conversionMutex;
std::vector<ConversionPing::JournalEntry>& conversions() {
  static auto* list = new std::vector<ConversionPing::JournalEntry>();
  return *list;
}
}  // namespace

void UsageStatistics::startWithAppKey(const std::string& appKey) {
  starts.fetch_add(1);
  // Only whether a key was given is written, never the key.
  outbox::write("usage", "start", {{"request", "start"}, {"appKeySet", !appKey.empty()}});
}

bool UsageStatistics::isStarted() { return starts.load() > 0; }

int UsageStatistics::startCount() { return starts.load(); }

void ConversionPing::report(const std::string& conversionId, const std::string& label, const std::string& value,
                            bool repeatable) {
  // Held across the marker check and the write, so concurrent reports of one non-repeatable id
  // write once.
  std::lock_guard lock(conversionMutex);
  JournalEntry entry{conversionId, label, value, repeatable, true};
  // A non-repeatable conversion is reported once per installation; a marker remembers it.
  std::error_code ec;
  // The dot-prefixed marker sits beside the outbox files, named with the conversion id as given.
  auto marker = Paths::dataDir() / "Outbox" / "conversion" / (".reported-" + conversionId);
  if (!repeatable && std::filesystem::exists(marker, ec)) {
    entry.written = false;
  } else {
    Value record = {{"conversionId", conversionId}, {"label", label}, {"value", value}, {"repeatable", repeatable}};
    auto file = outbox::write("conversion", "ping", record);
    // The marker is made only after a successful write, so a failed ping is retried on the next
    // report.
    if (!file.empty() && !repeatable) std::ofstream(marker) << "";
    entry.written = !file.empty();
  }
  conversions().push_back(entry);
}

std::vector<ConversionPing::JournalEntry> ConversionPing::journal() {
  std::lock_guard lock(conversionMutex);
  return conversions();
}

void ConversionPing::clearJournal() {
  std::lock_guard lock(conversionMutex);
  conversions().clear();
}

}  // namespace kit
