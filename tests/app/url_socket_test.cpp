// The URL door of the running instance: what passes, what is refused, who may connect, how
// much may wait for the main queue, what happens when descriptors run out, and where the
// socket lives.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <kit/Log.h>
#include <kit/testing/TempDataDir.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Driving.h"
#include "ZRURLSocket.h"

namespace {

namespace fs = std::filesystem;

// A private folder standing for $XDG_RUNTIME_DIR.
class URLSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zorvi-run-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    ::chmod(dir.c_str(), 0700);
    path = dir / "zorvi.socket";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Collects what the listener hands on (on the main queue); waits (bounded, real time, running
  // the main queue) for n of them.
  struct Inbox {
    std::mutex mu;
    std::vector<std::string> urls;
    zr::URLSocket::Delivery delivery() {
      return [this](const std::string& url) {
        std::lock_guard lock(mu);
        urls.push_back(url);
      };
    }
    std::vector<std::string> received() {
      std::lock_guard lock(mu);
      return urls;
    }
    std::vector<std::string> waitFor(std::size_t n) {
      uitest::Driving::pumpUntil([&] { return received().size() >= n; }, 5);
      return received();
    }
  };
  // The log lines that hold `words`, whichever thread wrote them.
  struct LogLines {
    std::mutex mu;
    std::vector<std::string> lines;
    LogLines() {
      kit::Log::setSink([this](kit::LogLevel, const std::string& line) {
        std::lock_guard lock(mu);
        lines.push_back(line);
      });
    }
    ~LogLines() { kit::Log::setSink(nullptr); }
    std::vector<std::string> saying(const std::string& words) {
      std::lock_guard lock(mu);
      std::vector<std::string> found;
      std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                   [&](const std::string& line) { return line.find(words) != std::string::npos; });
      return found;
    }
  };
  // Writes raw bytes as a client and waits until the listener has closed its side.
  void sendRaw(const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;  // the listener may close early on a refused line
      done += std::size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {
    }
    ::close(fd);
  }

  fs::path dir, path;
};

}  // namespace

TEST_F(URLSocketTest, HandsEachURLLineToTheInstanceThroughAPrivateSocket) {
  Inbox inbox;
  zr::URLSocket socket;
  ASSERT_TRUE(socket.listen(path, inbox.delivery()));
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string why;
  EXPECT_TRUE(zr::URLSocket::sendURL(path, "zararuzuro://shop", &why)) << why;
  sendRaw("zararuzuro://camera/filter?id=a%26b\r\nhttps://example.org/x\n");
  EXPECT_EQ(inbox.waitFor(3), (std::vector<std::string>{"zararuzuro://shop", "zararuzuro://camera/filter?id=a%26b",
                                                        "https://example.org/x"}));
  // A second instance does not take the socket away from the first.
  zr::URLSocket second;
  EXPECT_FALSE(second.listen(path, nullptr));
  socket.stop();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(zr::URLSocket::sendURL(path, "zararuzuro://shop"));
}

TEST_F(URLSocketTest, RefusesWhatIsNotAURLAndOverlongLines) {
  Inbox inbox;
  zr::URLSocket socket;
  ASSERT_TRUE(socket.listen(path, inbox.delivery()));
  const std::string refused[] = {"not a url",
                                 "zararuzuro://shop now",
                                 "://shop",
                                 "1zr://shop",
                                 "zararuzuro://sh\x01op",
                                 "zararuzuro://\xe4\xba\xae",
                                 ""};
  for (const auto& line : refused) {
    EXPECT_FALSE(zr::URLSocket::acceptableURL(line)) << line;
    sendRaw(line + "\n");
  }
  // A line past the cap ends its connection: nothing after it on that connection is taken.
  const std::string longURL = "zararuzuro://shop?x=" + std::string(zr::URLSocket::kMaxLine, 'a');
  EXPECT_FALSE(zr::URLSocket::sendURL(path, longURL));
  sendRaw(longURL + "\nzararuzuro://after-the-long-line\n");
  const std::string atCap = "zararuzuro://s?" + std::string(zr::URLSocket::kMaxLine - 15, 'b');
  ASSERT_EQ(atCap.size(), zr::URLSocket::kMaxLine);
  sendRaw(atCap + "\n");
  sendRaw("zararuzuro://last\n");
  EXPECT_EQ(inbox.waitFor(2), (std::vector<std::string>{atCap, "zararuzuro://last"}));
}

TEST_F(URLSocketTest, AClientThatTricklesBlankLinesNeverHoldsTheOthers) {
  Inbox inbox;
  zr::URLSocket socket;
  ASSERT_TRUE(socket.listen(path, inbox.delivery()));
  const int slow = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  // A newline every 50 ms: never idle long enough to be dropped for silence.
  std::atomic<bool> trickling{true};
  std::thread trickler([&] {
    while (trickling && ::send(slow, "\n", 1, MSG_NOSIGNAL) == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  EXPECT_TRUE(zr::URLSocket::sendURL(path, "zararuzuro://shop"));
  EXPECT_TRUE(zr::URLSocket::sendURL(path, "zararuzuro://camera"));
  EXPECT_EQ(inbox.waitFor(2), (std::vector<std::string>{"zararuzuro://shop", "zararuzuro://camera"}));
  // The slow client itself is let go once its time is up: its side reads the end.
  pollfd p{slow, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 10 * zr::URLSocket::kClientTimeLimitMs), 1);
  char c;
  EXPECT_LE(::recv(slow, &c, 1, MSG_DONTWAIT), 0);
  trickling = false;
  trickler.join();
  ::close(slow);
}

TEST_F(URLSocketTest, ASocketLeftByAnEndedInstanceIsReplaced) {
  {  // bound and closed without removing the file, as a crash leaves it
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ::close(fd);
  }
  Inbox inbox;
  zr::URLSocket socket;
  ASSERT_TRUE(socket.listen(path, inbox.delivery()));
  EXPECT_TRUE(zr::URLSocket::sendURL(path, "zararuzuro://shop"));
  EXPECT_EQ(inbox.waitFor(1).size(), 1u);
  socket.stop();
  // A plain file in the way is not ours to remove.
  { std::ofstream(path) << "x"; }
  EXPECT_FALSE(socket.listen(path, nullptr));
  EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(URLSocketTest, LivesOnlyInAPrivateRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string previous = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  EXPECT_EQ(zr::URLSocket::defaultPath(), path);
  ::chmod(dir.c_str(), 0755);
  EXPECT_TRUE(zr::URLSocket::defaultPath().empty());
  ::chmod(dir.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_TRUE(zr::URLSocket::defaultPath().empty());
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_TRUE(zr::URLSocket::defaultPath().empty());
  if (saved) ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
}

TEST_F(URLSocketTest, ManyLinesOnOneConnectionQueueAtMostTheBoundAndTheRestAreDroppedWithALogLine) {
  LogLines log;
  Inbox inbox;
  zr::URLSocket socket;
  ASSERT_TRUE(socket.listen(path, inbox.delivery()));
  // The main queue stands still while the listener reads a hundred lines of one connection.
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "zararuzuro://shop?category=" + std::to_string(i) + "\n";
  sendRaw(lines);
  EXPECT_TRUE(inbox.received().empty()) << "delivered off the main queue";
  kit::RunLoop::main().pumpUntilIdle();
  std::vector<std::string> first;
  for (std::size_t i = 0; i < zr::URLSocket::kMaxQueued; ++i)
    first.push_back("zararuzuro://shop?category=" + std::to_string(i));
  EXPECT_EQ(inbox.received(), first);
  const auto dropped = log.saying("dropped");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_NE(dropped[0].find(std::to_string(100 - zr::URLSocket::kMaxQueued) + " URLs"), std::string::npos)
      << dropped[0];
  // Once the main queue has taken them, the queue has room again.
  EXPECT_TRUE(zr::URLSocket::sendURL(path, "zararuzuro://webview"));
  EXPECT_EQ(inbox.waitFor(zr::URLSocket::kMaxQueued + 1).back(), "zararuzuro://webview");
}

namespace {

// Accepts fail as when the process has no descriptor left, until the guard ends.
struct AcceptsFail {
  explicit AcceptsFail(int error) { zr::URLSocket::failAcceptsForTesting(error); }
  ~AcceptsFail() { zr::URLSocket::failAcceptsForTesting(0); }
};

}  // namespace

TEST_F(URLSocketTest, OutOfDescriptorsTheListenerPausesInsteadOfSpinningThenAcceptsAgain) {
  LogLines log;
  Inbox inbox;
  zr::URLSocket socket;
  ASSERT_TRUE(socket.listen(path, inbox.delivery()));
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
  {
    AcceptsFail failing(EMFILE);
    // The connection waits in the backlog: each accept fails, and the socket stays readable.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::send(client, "zararuzuro://shop\n", 18, MSG_NOSIGNAL), 18);
    ::shutdown(client, SHUT_WR);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t before = socket.wakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * zr::URLSocket::kAcceptPauseMs));
    const std::uint64_t woken = socket.wakeups() - before;
    const auto slept = std::chrono::steady_clock::now() - start;
    const auto pauses = std::uint64_t(slept / std::chrono::milliseconds(zr::URLSocket::kAcceptPauseMs)) + 1;
    // Two wake-ups a pause (its end, then the waiting connection) and a few to spare; a listener
    // that spins wakes thousands of times.
    EXPECT_LE(woken, 2 * pauses + 4) << pauses << " pauses";
    EXPECT_GE(woken, 1u);
  }
  EXPECT_EQ(log.saying("cannot accept").size(), 1u);
  EXPECT_EQ(inbox.waitFor(1), std::vector<std::string>{"zararuzuro://shop"});
  EXPECT_EQ(log.saying("accepting connections again").size(), 1u);
  ::close(client);
}
