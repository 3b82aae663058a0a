// The door through which other programs hand URLs to the running application: a Unix stream
// socket in $XDG_RUNTIME_DIR ("zorvi.socket"), mode 0600, that only processes of the same user
// may use. A client writes one URL a line; each line of at most kMaxLine bytes that reads as a
// URL (a scheme, then printable ASCII without blanks) is handed on, anything else is refused
// with a log line, and a line that grows past the cap ends the connection. Clients are served
// side by side (at most kMaxClients at once, the rest wait to be accepted), each for at most
// kClientTimeLimitMs from its connection, so one that trickles bytes never holds the others.
// When the process runs out of file descriptors, the listener stops accepting for
// kAcceptPauseMs at a time (one log line until it accepts again) instead of retrying at once.
//
// Threads: the listener reads on a thread of its own and hands each URL to the delivery closure
// on the main queue. At most kMaxQueued URLs wait there at once; lines past that are dropped,
// with one log line per connection saying how many.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zr {

class URLSocket {
 public:
  static constexpr std::size_t kMaxLine = 4096;
  static constexpr std::size_t kMaxClients = 16;
  static constexpr int kClientTimeLimitMs = 2000;
  static constexpr std::size_t kMaxQueued = 8;
  static constexpr int kAcceptPauseMs = 250;

  // <XDG_RUNTIME_DIR>/zorvi.socket; empty when that folder is unset, not a folder, not ours or
  // open to others.
  static std::filesystem::path defaultPath();
  // A URL as the socket takes it: "scheme:rest", scheme a letter then letters, digits, "+-.",
  // rest printable ASCII without blanks, at most kMaxLine bytes.
  static bool acceptableURL(const std::string& text);
  // Hands the URL to the instance listening at path; false (and why) when none takes it.
  static bool sendURL(const std::filesystem::path& path, const std::string& url, std::string* error = nullptr);

  URLSocket() = default;
  ~URLSocket();
  URLSocket(const URLSocket&) = delete;
  URLSocket& operator=(const URLSocket&) = delete;

  // Listens at path (a stale socket file left by an ended instance is replaced). False when
  // another instance listens there or the socket cannot be made.
  // `deliver` runs on the main queue, once a URL.
  using Delivery = std::function<void(const std::string& url)>;
  bool listen(const std::filesystem::path& path, Delivery deliver);
  // Ends the reader and removes the socket file. URLs already queued are still delivered.
  void stop();
  bool isListening() const { return fd_ >= 0; }

  // How often the reader has woken from its wait since listen (tests see it does not spin).
  std::uint64_t wakeups() const { return wakeups_.load(); }
  // Tests: every accept fails with `error` without being tried, as when the process has no
  // descriptor left (the connection stays waiting); 0 restores the real call. Taking the
  // process's descriptors for real would also starve the sanitizers' own checks.
  static void failAcceptsForTesting(int error);

 private:
  struct Handoff;
  void readLoop();

  std::filesystem::path path_;
  std::shared_ptr<Handoff> handoff_;
  std::atomic<std::uint64_t> wakeups_{0};
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread reader_;
};

}  // namespace zr
