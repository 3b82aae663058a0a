// A tiny HTTP/1.1 server on 127.0.0.1 for tests: one thread, one connection at a time,
// answers from a table of paths (the fallback answers any other path). A route may hold its
// connection until the client hangs up or the server stops (time-outs, cancellation).
// Requests seen are recorded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kit::test {

class LoopbackServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Hold the connection until the client hangs up or the server stops: after saying nothing,
    // or after the headers and half the body.
    enum class Hold { kNone, kSilent, kHalfBody } hold = Hold::kNone;
  };

  LoopbackServer() {
    // A proxy from the environment must not carry loopback requests away.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    // A failed bind must not let listen() pick a port on every interface.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) {
      const int error = errno;
      ::close(listener_);
      throw std::system_error(error, std::generic_category(), "loopback server");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::pipe2(stopPipe_, O_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    stopping_ = true;
    char c = 1;
    (void)!::write(stopPipe_[1], &c, 1);
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
  }

  void route(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(reply);
  }

  // Answers every path that has no route of its own (at first: 404 "not found").
  void setFallback(Reply reply) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(reply);
  }

  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Request targets (path and query) in arrival order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Held connections that the client closed.
  std::atomic<int> clientHangups{0};

 private:
  bool waitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    while (true) {
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (fds[1].revents) return false;
      if (fds[0].revents) return true;
    }
  }

  void serve() {
    while (waitReadable(listener_)) {
      int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      handle(conn);
      ::close(conn);
    }
  }

  void handle(int conn) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (!waitReadable(conn)) return;
      ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<size_t>(n));
    }
    auto sp1 = request.find(' ');
    auto sp2 = request.find(' ', sp1 + 1);
    std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string path = target.substr(0, target.find('?'));
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(target);
      auto it = routes_.find(path);
      reply = it != routes_.end() ? it->second : fallback_;
    }
    std::string out;
    if (reply.hold != Reply::Hold::kSilent) {
      out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
      for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
      out += reply.hold == Reply::Hold::kHalfBody ? reply.body.substr(0, reply.body.size() / 2) : reply.body;
    }
    size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::send(conn, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    if (reply.hold != Reply::Hold::kNone) {
      // Until the client gives up (or the server stops).
      if (waitReadable(conn) && ::recv(conn, buf, sizeof buf, 0) <= 0) ++clientHangups;
    }
  }

  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> routes_;
  Reply fallback_{404, "not found"};
  std::vector<std::string> requests_;
};

}  // namespace kit::test
