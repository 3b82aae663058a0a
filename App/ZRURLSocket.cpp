#include "ZRURLSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <kit/Dispatch.h>
#include <kit/Log.h>

namespace zr {

// What the reader shares with the deliveries it posted: they may run after the socket is gone.
struct URLSocket::Handoff {
  Delivery deliver;
  std::atomic<std::size_t> queued{0};  // posted to the main queue and not yet run
};

namespace {

constexpr int kReadTimeoutMs = 2000;  // how long a sender waits for the listener to close

bool makeAddress(const std::filesystem::path& path, sockaddr_un& address) {
  const std::string text = path.string();
  if (text.empty() || text.size() >= sizeof(address.sun_path)) return false;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

int connectTo(const std::filesystem::path& path) {
  sockaddr_un address;
  if (!makeAddress(path, address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::filesystem::path URLSocket::defaultPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime || runtime[0] != '/') return {};
  struct stat st;
  if (::stat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077)) {
    KLOG_WARN("url socket: %s is not a private folder of this user", runtime);
    return {};
  }
  return std::filesystem::path(runtime) / "zorvi.socket";
}

bool URLSocket::acceptableURL(const std::string& text) {
  if (text.empty() || text.size() > kMaxLine) return false;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7f) return false;
  return true;
}

bool URLSocket::sendURL(const std::filesystem::path& path, const std::string& url, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!acceptableURL(url)) return fail("not a URL");
  int fd = connectTo(path);
  if (fd < 0) return fail(std::strerror(errno));
  const bool ok = writeAll(fd, url + "\n");
  ::shutdown(fd, SHUT_WR);
  // Wait for the listener to close its side, so the URL is read before we leave.
  char sink;
  pollfd p{fd, POLLIN, 0};
  if (ok && ::poll(&p, 1, kReadTimeoutMs) > 0) (void)::recv(fd, &sink, 1, 0);
  ::close(fd);
  return ok ? true : fail("write failed");
}

URLSocket::~URLSocket() { stop(); }

bool URLSocket::listen(const std::filesystem::path& path, Delivery deliver) {
  stop();
  sockaddr_un address;
  if (!makeAddress(path, address)) {
    KLOG_WARN("url socket: no usable path");
    return false;
  }
  // A live instance answers a connection; a socket file nobody answers is left over.
  if (int other = connectTo(path); other >= 0) {
    ::close(other);
    KLOG_INFO("url socket: another instance listens at %s", path.c_str());
    return false;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
      KLOG_WARN("url socket: %s is in the way and not our socket", path.c_str());
      return false;
    }
    ::unlink(path.c_str());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const mode_t previous = ::umask(0177);  // the file is made 0600
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::umask(previous);
  if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    KLOG_WARN("url socket: cannot listen at %s: %s", path.c_str(), std::strerror(errno));
    if (bound == 0) ::unlink(path.c_str());
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  handoff_ = std::make_shared<Handoff>();
  handoff_->deliver = std::move(deliver);
  wakeups_ = 0;
  reader_ = std::thread([this] { readLoop(); });
  KLOG_INFO("url socket: listening at %s", path.c_str());
  return true;
}

void URLSocket::stop() {
  if (fd_ < 0) return;
  (void)::write(wake_[1], "x", 1);
  if (reader_.joinable()) reader_.join();
  ::close(fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  fd_ = -1;
  wake_[0] = wake_[1] = -1;
  handoff_.reset();
  ::unlink(path_.c_str());
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// One connected client: its unfinished line, the moment it is let go, and how many of its URLs
// found the queue full.
struct Client {
  int fd = -1;
  std::string line;
  SteadyClock::time_point deadline;
  std::size_t dropped = 0;
};

// Hands a URL on; false when the queue is full and the URL was dropped.
using HandOn = std::function<bool(const std::string& url)>;

enum class Served { More, Done };

// Reads what the client has sent so far (at most 16 KB a turn, so the others get theirs)
// without waiting and hands on each finished line. Done when the client closed its side,
// failed, or sent a line past the cap.
Served readAvailable(Client& client, const HandOn& handOn) {
  char buffer[1024];
  for (int turn = 0;; ++turn) {
    if (turn == 16) return Served::More;
    const ssize_t n = ::recv(client.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Served::More;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        client.line.push_back(buffer[i]);
        if (client.line.size() > URLSocket::kMaxLine + 1) {  // room for a closing '\r'
          KLOG_WARN("url socket: a line longer than %zu bytes; connection closed", URLSocket::kMaxLine);
          client.line.clear();
          return Served::Done;
        }
        continue;
      }
      std::string& line = client.line;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (URLSocket::acceptableURL(line)) {
        if (!handOn(line)) ++client.dropped;
      } else if (!line.empty()) {
        KLOG_WARN("url socket: refused a line that is not a URL");
      }
      line.clear();
    }
  }
  if (!client.line.empty()) KLOG_WARN("url socket: refused an unfinished line");
  return Served::Done;
}

// An accept that fails for want of descriptors or memory leaves the connection waiting and the
// socket readable: trying again at once would spin.
bool outOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

std::atomic<int> gAcceptFault{0};  // failAcceptsForTesting's error

int acceptConnection(int listener) {
  if (const int fault = gAcceptFault.load()) {
    errno = fault;
    return -1;
  }
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

}  // namespace

void URLSocket::readLoop() {
  // Every client is served at once, each for at most kClientTimeLimitMs from its connection, so
  // a slow or idle one never holds the others.
  std::vector<Client> clients;
  auto letGo = [&](std::size_t i) {
    if (clients[i].dropped)
      KLOG_WARN("url socket: %zu URLs of a connection dropped: %zu were already waiting", clients[i].dropped,
                kMaxQueued);
    ::close(clients[i].fd);
    clients.erase(clients.begin() + std::ptrdiff_t(i));
  };
  const std::shared_ptr<Handoff> handoff = handoff_;
  const HandOn handOn = [handoff](const std::string& url) {
    if (handoff->queued.load() >= kMaxQueued) return false;
    ++handoff->queued;
    kit::onMain([handoff, url] {
      --handoff->queued;
      if (handoff->deliver) handoff->deliver(url);
    });
    return true;
  };
  SteadyClock::time_point acceptPausedUntil{};
  bool acceptFailing = false;  // logged once until an accept succeeds again
  for (;;) {
    const auto now = SteadyClock::now();
    for (std::size_t i = clients.size(); i-- > 0;) {
      if (clients[i].deadline > now) continue;
      KLOG_WARN("url socket: a client took longer than %d ms; connection closed", kClientTimeLimitMs);
      letGo(i);
    }
    int timeout = -1;
    auto wakeBy = [&](SteadyClock::time_point when) {
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count()) + 1;
      timeout = timeout < 0 ? left : std::min(timeout, left);
    };
    for (const Client& c : clients) wakeBy(c.deadline);
    // Past the cap, new connections wait in the backlog until a client is done; after a failed
    // accept they wait out the pause.
    const bool paused = acceptPausedUntil > now;
    if (paused) wakeBy(acceptPausedUntil);
    const bool accepting = clients.size() < kMaxClients && !paused;
    std::vector<pollfd> p;
    p.push_back({wake_[0], POLLIN, 0});
    p.push_back({accepting ? fd_ : -1, POLLIN, 0});
    for (const Client& c : clients) p.push_back({c.fd, POLLIN, 0});
    const int ready = ::poll(p.data(), p.size(), timeout);
    ++wakeups_;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[0].revents) break;
    for (std::size_t i = clients.size(); i-- > 0;) {
      if (p[i + 2].revents && readAvailable(clients[i], handOn) == Served::Done) letGo(i);
    }
    if (!(p[1].revents & POLLIN)) continue;
    const int connection = acceptConnection(fd_);
    if (connection < 0) {
      if (outOfResources(errno)) {
        if (!acceptFailing)
          KLOG_WARN("url socket: cannot accept a connection: %s; trying again every %d ms", std::strerror(errno),
                    kAcceptPauseMs);
        acceptFailing = true;
        acceptPausedUntil = SteadyClock::now() + std::chrono::milliseconds(kAcceptPauseMs);
      }
      continue;
    }
    if (acceptFailing) KLOG_INFO("url socket: accepting connections again");
    acceptFailing = false;
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
      KLOG_WARN("url socket: refused a connection from another user");
      ::close(connection);
      continue;
    }
    clients.push_back({connection, {}, SteadyClock::now() + std::chrono::milliseconds(kClientTimeLimitMs)});
  }
  for (std::size_t i = clients.size(); i-- > 0;) letGo(i);
}

void URLSocket::failAcceptsForTesting(int error) { gAcceptFault = error; }

}  // namespace zr
