/*
 * Writes each service request as a pretty-printed JSON file under the data folder's
 * Outbox/<service> directory, stamped with the current UTC time. The file name combines that time,
 * a process-wide sequence number and the request kind, so names sort by time.
 */
#include "ServiceOutbox.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "kit/Bundle.h"
#include "kit/DataFile.h"
#include "kit/Log.h"

namespace kit::outbox {

std::string isoTimeNow() {
  auto now = std::chrono::system_clock::now();
  // Milliseconds since the epoch; ms % 1000 supplies the fraction, e.g. 123 becomes ".123".
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

std::filesystem::path write(const std::string& service, const std::string& kind, Value record) {
  // Wraps at 10000 so the field stays four digits; it separates files written in the same
  // millisecond.
  static std::atomic<unsigned> sequence{0};
  std::error_code ec;
  auto dir = Paths::dataDir() / "Outbox" / service;
  // Errors are ignored here; a missing directory shows up as a failed write below.
  std::filesystem::create_directories(dir, ec);
  std::string time = isoTimeNow();
  record["time"] = time;
  std::string stem = time;
  // Colons become hyphens for the file name; the "time" field keeps them.
  for (char& c : stem)
    if (c == ':') c = '-';
  char seq[16];
  std::snprintf(seq, sizeof seq, "%04u", sequence.fetch_add(1) % 10000);
  auto file = dir / (stem + "-" + seq + "-" + kind + ".json");
  std::string error;
  // Invalid UTF-8 is replaced rather than throwing, so the dump itself does not fail.
  if (!DataFile::writeAtomically(file, record.dump(2, ' ', false, Value::error_handler_t::replace) + "\n", 0600,
                                 &error)) {
    KLOG_WARN("outbox: cannot write to the %s outbox: %s", service.c_str(), error.c_str());
    return {};
  }
  return file;
}

}  // namespace kit::outbox
