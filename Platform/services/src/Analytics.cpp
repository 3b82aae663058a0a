/*
 * Records named events, with optional parameters, in an in-memory journal and as one JSON line per
 * event in an events file under the data folder. log() builds the line outside the lock. Under the
 * single mutex it then trims the journal, appends the entry and calls appendLocked(), which
 * rotates the file once the next line would pass the byte cap. journal() and clearJournal() copy
 * or empty the in-memory entries under the same lock; the file is not read back here.
 */
#include "kit/services/Analytics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "ServiceOutbox.h"
#include "kit/Bundle.h"
#include "kit/Log.h"
#include "kit/Value.h"

namespace kit {

namespace {

std::mutex mutex;  // the file and the journal
std::atomic<bool> started{false};
std::size_t fileCap = EventAnalytics::kDefaultFileCap;

std::deque<EventAnalytics::JournalEntry>& entries() {
  // Heap-allocated and never deleted, so the deque outlives static destruction and events logged
  // during exit still find it.
  static auto* list = new std::deque<EventAnalytics::JournalEntry>();
  return *list;
}

// Appends one line under the lock; one write() so a reader never sees half a line.
void appendLocked(const std::string& line) {
  std::error_code ec;
  auto file = EventAnalytics::eventsFile();
  std::filesystem::create_directories(file.parent_path(), ec);
  auto size = std::filesystem::file_size(file, ec);
  // A missing file sets ec and skips rotation. With a cap of 100, a 90-byte file and a 20-byte
  // line, the file is renamed over any older events.1.jsonl and the line starts a new file.
  if (!ec && size + line.size() > fileCap) {
    std::filesystem::rename(file, file.parent_path() / "events.1.jsonl", ec);
    if (ec) KLOG_WARN("analytics: could not rotate the events file: %s", ec.message().c_str());
  }
  // Only a regular file is appended to: a FIFO or device in its place would block or swallow.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    KLOG_WARN("analytics: cannot open the events file as a regular file");
    return;
  }
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      KLOG_WARN("analytics: write failed");
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void log(const std::string& name, const std::optional<EventAnalytics::Parameters>& params) {
  Value line = Value::object();
  line["time"] = outbox::isoTimeNow();
  line["event"] = name;
  if (params) line["params"] = *params;
  // Compact output keeps each event on one line; invalid UTF-8 in names or parameters is replaced
  // rather than thrown on.
  std::string text = line.dump(-1, ' ', false, Value::error_handler_t::replace) + "\n";
  std::lock_guard lock(mutex);
  auto& journal = entries();
  // The oldest entry goes first, so the journal never holds more than kJournalCapacity events, and
  // it is updated even when the file write fails.
  if (journal.size() == EventAnalytics::kJournalCapacity) journal.pop_front();
  journal.push_back({name, params});
  appendLocked(text);
}

}  // namespace

void EventAnalytics::startWithAppKey(const std::string& appKey) { started.store(true); }

bool EventAnalytics::isStarted() { return started.load(); }

void EventAnalytics::logEvent(const std::string& name) { log(name, std::nullopt); }

void EventAnalytics::logEvent(const std::string& name, const Parameters& params) { log(name, params); }

std::filesystem::path EventAnalytics::eventsFile() { return Paths::dataDir() / "Analytics" / "events.jsonl"; }

void EventAnalytics::setFileCapForTesting(std::size_t bytes) {
  std::lock_guard lock(mutex);
  fileCap = bytes ? bytes : kDefaultFileCap;
}

std::vector<EventAnalytics::JournalEntry> EventAnalytics::journal() {
  std::lock_guard lock(mutex);
  return {entries().begin(), entries().end()};
}

void EventAnalytics::clearJournal() {
  std::lock_guard lock(mutex);
  entries().clear();
}

}  // namespace kit
