// The door through which other programs hand URLs to the running application: a Unix stream
// socket in $XDG_RUNTIME_DIR ("zorvi.socket"), mode 0600, that only processes of the same user
// may use. A client writes one URL a line; each line of at most kMaxLine bytes that reads as a
// URL (a scheme, then printable ASCII without blanks) is handed on, anything else is refused
// with a log line, and a line that grows past the cap ends the connection. Clients are served
// side by side (at most kMaxClients at once, the rest wait to be accepted), each for at most
// kClientTimeLimitMs from its connection, so one that trickles bytes never holds the others.
//
// Threads: the listener reads on a thread of its own and calls the delivery closure there; the
// application posts each URL to the main queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace zr {

class URLSocket {
 public:
  static constexpr std::size_t kMaxLine = 4096;
  static constexpr std::size_t kMaxClients = 16;
  static constexpr int kClientTimeLimitMs = 2000;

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
  using Delivery = std::function<void(const std::string& url)>;
  bool listen(const std::filesystem::path& path, Delivery deliver);
  // Ends the reader and removes the socket file.
  void stop();
  bool isListening() const { return fd_ >= 0; }

 private:
  void readLoop();

  std::filesystem::path path_;
  Delivery deliver_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread reader_;
};

}  // namespace zr
