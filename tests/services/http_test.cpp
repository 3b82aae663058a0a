/*
 * Tests the HTTP client against a LoopbackServer whose routes return fixed replies and which
 * records each request target. get returns a response with a status, headers, a body and an error
 * string. ok() is true for the 200 reply and false for the 404 and for every failure case, and
 * each failure leaves an error and an empty body. getAsync runs the completion on the given
 * DispatchQueue and returns a handle. Calling cancel on that handle ends the transfer, records
 * "cancelled" in the HTTP journal and skips the completion.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "LoopbackServer.h"
#include "WaitFor.h"
#include "kit/Dispatch.h"
#include "kit/services/HTTP.h"

using kit::HTTP;
using kit::HTTPRequest;
using kit::test::LoopbackServer;

TEST(HTTPTest, GetReturnsStatusHeadersBodyAndEncodesQuery) {
  LoopbackServer server;
  server.route("/config", {200, R"({"adWallStatus":"on"})", {{"X-Kind", "config"}}});
  server.route("/missing-page", {404, "gone"});

  HTTPRequest request;
  request.url = server.url("/config?version=1.0");
  // The query pairs are appended after the query already in the url, with a space sent as %20 and
  // & as %26, as the recorded request target below shows.
  request.query = {{"q", "a b&c"}, {"lang", "zh-hans"}};
  auto response = HTTP::get(request);
  EXPECT_TRUE(response.ok()) << response.error;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"adWallStatus":"on"})");
  // Header lookup ignores case: the server sent X-Kind.
  EXPECT_EQ(response.header("x-kind"), "config");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "/config?version=1.0&q=a%20b%26c&lang=zh-hans");

  // A 404 is a completed exchange, not an error, but not ok().
  auto missing = HTTP::get({server.url("/missing-page")});
  EXPECT_TRUE(missing.error.empty());
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.ok());
}

TEST(HTTPTest, FailuresAreErrorsNotCrashes) {
  LoopbackServer server;
  server.route("/big", {200, std::string(4096, 'x')});
  // kSilent holds the connection open without answering, so only the client's time-out or a cancel
  // ends the request.
  server.route("/slow", {200, "", {}, LoopbackServer::Reply::Hold::kSilent});
  server.route("/loop", {302, "", {{"Location", "/loop"}}});
  server.route("/to-file", {302, "", {{"Location", "file:///etc/passwd"}}});

  struct Case {
    const char* name;
    HTTPRequest request;
    std::string errorPart;
  };
  HTTPRequest big{server.url("/big")};
  // The 4096-byte body exceeds the 1000-byte limit, and the error message quotes that limit.
  big.maxBodyBytes = 1000;
  HTTPRequest slow{server.url("/slow")};
  slow.timeoutSeconds = 0.3;
  HTTPRequest loop{server.url("/loop")};
  // Every hop redirects to itself, so any redirect limit is eventually passed.
  loop.maxRedirects = 3;
  HTTPRequest toFile{server.url("/to-file")};
  HTTPRequest notHTTP{"file:///etc/passwd"};
  // Port 1 on the loopback address is expected to have nothing listening, so the connection is
  // refused.
  HTTPRequest refused{"http://127.0.0.1:1/"};
  const Case cases[] = {
      {"oversized body", big, "larger than 1000"},   {"time-out", slow, "timed out"},
      {"redirect loop", loop, "too many redirects"}, {"redirect to another scheme", toFile, ""},
      {"scheme other than http", notHTTP, ""},       {"connection refused", refused, ""},
  };
  for (const auto& c : cases) {
    auto response = HTTP::get(c.request);
    EXPECT_FALSE(response.ok()) << c.name;
    EXPECT_FALSE(response.error.empty()) << c.name;
    EXPECT_TRUE(response.body.empty()) << c.name;
    // An empty errorPart checks only that some error was given, since that error's wording is not
    // fixed.
    if (!c.errorPart.empty()) {
      EXPECT_NE(response.error.find(c.errorPart), std::string::npos) << c.name << ": " << response.error;
    }
  }
}

TEST(HTTPTest, AsyncDeliversOnTheGivenQueue) {
  LoopbackServer server;
  server.route("/a", {200, "hello"});
  auto queue = kit::DispatchQueue::create("test.deliver");
  kit::Semaphore done;
  std::atomic<bool> onQueue{false};
  std::string body;
  HTTP::getAsync({server.url("/a")}, queue, [&](const kit::HTTPResponse& r) {
    // isCurrent is read inside the completion, which proves the callback ran on the queue passed
    // to getAsync.
    onQueue = queue->isCurrent();
    body = r.body;
    done.signal();
  });
  // A ten-second bound makes a lost completion fail the test instead of hanging it.
  ASSERT_TRUE(done.wait(10));
  EXPECT_TRUE(onQueue.load());
  EXPECT_EQ(body, "hello");
}

TEST(HTTPTest, CancelStopsTheTransferAndSkipsTheCompletion) {
  LoopbackServer server;
  server.route("/slow", {200, "", {}, LoopbackServer::Reply::Hold::kSilent});
  HTTP::clearJournal();
  std::atomic<bool> called{false};
  HTTPRequest request{server.url("/slow")};
  request.timeoutSeconds = 30;
  // A nullptr queue is accepted here; once the transfer is cancelled, the completion must not run
  // at all.
  auto handle = HTTP::getAsync(request, nullptr, [&](const kit::HTTPResponse&) { called = true; });
  // Wait until the server has the request, then cancel.
  kit::test::waitFor([&] { return !server.requests().empty(); }, 10);
  ASSERT_EQ(server.requests().size(), 1u);
  handle->cancel();
  // The transfer ends well before its 30 s time-out and says it was cancelled.
  ASSERT_TRUE(kit::test::waitFor([] { return !HTTP::journal().empty(); }, 5));
  // clearJournal at the start keeps earlier transfers out of index 0, so the first entry is the
  // cancelled one.
  EXPECT_EQ(HTTP::journal()[0].error, "cancelled");
  EXPECT_FALSE(called.load());
}
