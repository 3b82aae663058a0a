// A tiny HTTP/1.1 server on 127.0.0.1 for the web page tests: one thread, one connection at a
// time, answers from a table of paths. A route may hold its connection open until stop().
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webtest {

struct Route {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::string> extraHeaders;
  bool hang = false;  // send the headers and half the body, then hold the connection
};

class LoopbackServer {
 public:
  // Binding port 0 lets the system choose a free port, which getsockname reads back; the thread
  // starts last, once port_ is set.
  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The server thread sees stop_ within one 20 ms poll, so join returns; the listener is closed
  // only after the thread has finished with it.
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  // Routes may change while the server runs; the lock keeps them consistent with the server
  // thread's lookup.
  void route(const std::string& path, Route r) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(r);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Counted only for hang routes, when a read on the held connection returns end of file or an
  // error.
  std::atomic<int> clientHangups{0};  // held connections the client closed

  // Returns a copy of every requested path in arrival order, duplicates kept.
  std::vector<std::string> requested() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
  }

 private:
  // Polls in 20 ms slices so that a stop request ends the wait; a false result means stop and
  // never a timeout.
  bool waitReadable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void serve() {
    // Serves one connection at a time, so a held connection blocks every later request until the
    // client hangs up or stop is called.
    while (waitReadable(listener_)) {
      int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buf[2048];
      // Reads until the blank line that ends the headers or until the client closes; any request
      // body is left unread.
      while (request.find("\r\n\r\n") == std::string::npos && waitReadable(c)) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, n);
      }
      // The path is the text between the first two spaces of the request line; a request with no
      // space maps to /.
      auto sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
      std::string path = sp1 == std::string::npos ? "/" : request.substr(sp1 + 1, sp2 - sp1 - 1);
      Route r;
      {
        // The path is logged and the route copied under the lock, so route() may change the table
        // meanwhile; an unknown path gets a 404 page.
        std::lock_guard<std::mutex> lock(mutex_);
        requested_.push_back(path);
        auto it = routes_.find(path);
        if (it != routes_.end()) r = it->second;
        else r = Route{404, "text/html", "<h1>Not here</h1>"};
      }
      std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Type: " + r.contentType +
                         "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n";
      for (auto& h : r.extraHeaders) head += h + "\r\n";
      head += "\r\n";
      // A hang route sends half the body while Content-Length promises all of it, for example
      // 100000 of 200000 bytes, so the client keeps waiting for the rest.
      std::string out = head + (r.hang ? r.body.substr(0, r.body.size() / 2) : r.body);
      ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
      if (r.hang) {
        // Reads and discards whatever the client sends until it closes or stop is set.
        while (!stop_) {
          pollfd p{c, POLLIN, 0};
          if (::poll(&p, 1, 20) > 0) {
            if (::read(c, buf, sizeof buf) <= 0) {  // the client went away
              ++clientHangups;
              break;
            }
          }
        }
      }
      ::close(c);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requested_;
  std::thread thread_;
};

}  // namespace webtest
