// A one-thread HTTP server on 127.0.0.1 for tests: answers every request with the status and
// body set at the time, and counts the requests with their paths.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sstest {

// Serves one connection at a time on its single thread, reading only the request head and replying
// with whatever answer() last set.
class LoopbackServer {
 public:
  LoopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back so base() can
    // report it.
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 8);
    // The thread starts only after the port is known and the socket listens.
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting down and closing the socket makes a blocked accept fail so serve() returns; stop_
  // ends the loop if it is between connections; only then can join finish.
  ~LoopbackServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  std::vector<std::string> paths() const {
    std::lock_guard<std::mutex> lock(mu_);
    return paths_;
  }

 private:
  void serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[2048];
      // Reads until the blank line that ends the headers and ignores any body; a closed or failing
      // peer stops the read early.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      int status;
      std::string body;
      {
        std::lock_guard<std::mutex> lock(mu_);
        // The path is the text between the first two spaces, e.g. "GET /a HTTP/1.1" gives "/a"; a
        // request without two spaces is still answered but not recorded.
        auto sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
        if (sp1 != std::string::npos && sp2 != std::string::npos) paths_.push_back(request.substr(sp1 + 1, sp2 - sp1 - 1));
        status = status_;
        body = body_;
      }
      // Connection: close matches closing the socket after this single reply.
      std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body;
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Mutable so the const paths() can lock it.
  mutable std::mutex mu_;
  int status_ = 200;
  std::string body_ = "{}";
  std::vector<std::string> paths_;
};

}  // namespace sstest
