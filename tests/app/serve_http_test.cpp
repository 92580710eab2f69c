// `tazu-widgets serve` at the edges of HTTP: what it refuses and how, HEAD, connections kept
// and closed, requests sent together, decoded query values, and error answers that echo a value
// cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/serve_fixture.h"

namespace {

using namespace serve_test;
using namespace std::chrono_literals;

// Checks over raw loopback connections which status, headers and body the server sends, and when
// it closes. The fixture starts a fresh server for each test, so ports, streams and change counts
// carry nothing over. Except for the stream test, which polls its own socket, the requests go
// through `exchange`, which returns when the server closes or the timeout passes. A bound on
// `took` below that timeout therefore proves that the server did the closing.
class ServeHttp : public ServingDevice {};

TEST_F(ServeHttp, RefusesWhatNoRouteTakesAndCloses) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  // `bytes` goes out exactly as written, so a row can hold a head that `request` could not build,
  // such as one with no blank line at its end.
  struct Row {
    const char* name;
    std::string bytes;
    int status;
  };
  const std::vector<Row> rows = {
      {"a POST where no route takes one",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc", 405},
      {"a GET with a body", "GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 400},
      {"a chunked GET", "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       400},
      {"a head over 8 KiB",
       "GET / HTTP/1.1\r\n" + host + "X-Filler: " + std::string(9000, 'a') + "\r\n\r\n", 431},
      {"a head that never ends, over 8 KiB", "GET / HTTP/1.1\r\n" + host + std::string(20000, 'a'),
       431},
      {"not a request line", "HELLO\r\n\r\n", 400},
      {"a target in absolute form", "GET http://127.0.0.1/ HTTP/1.1\r\n" + host + "\r\n", 400},
      {"another HTTP version", "GET / HTTP/2.0\r\n" + host + "\r\n", 400},
      {"a header line without a name", "GET / HTTP/1.1\r\n" + host + ": x\r\n\r\n", 400},
      {"a folded header line", "GET / HTTP/1.1\r\n" + host + "X-A: 1\r\n  folded\r\n\r\n", 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto answer = exchange(port(), row.bytes, 5s);
    EXPECT_EQ(answer.status, row.status) << answer.raw.substr(0, 200);
    EXPECT_EQ(answer.header("Connection"), "close");
    // `exchange` gives up after 5 s even if the connection is still open, so less than 4 s means
    // the server closed it.
    EXPECT_LT(answer.took, 4s) << "the server did not close the connection";
    if (row.status == 405) {
      EXPECT_EQ(answer.header("Allow"), "GET, HEAD");
    }
  }
  EXPECT_EQ(get("/").status, 200);  // and it still serves
}

TEST_F(ServeHttp, HeadAnswersTheHeadOfTheGet) {
  // The GET comes first because its body size is the length that HEAD has to announce without
  // sending the body.
  const auto page = get("/");
  const std::string head = "HEAD / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                           "\r\nConnection: close\r\n\r\n";
  const auto answer = exchange(port(), head);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Length"), std::to_string(page.body.size()));
  EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(answer.body, "");
}

TEST_F(ServeHttp, KeepsAConnectionForRequestsSentTogether) {
  // Three requests in one write: three answers on the one connection, in order; the last one
  // asks to close.
  const std::string bytes = request("/", port(), "", false) +
                            request("/nothing-here", port(), "", false) +
                            request("/api/state?tz=Asia%2FTokyo&os=17%2E0", port());
  // `parse` takes its status from the first answer only, so the later answers are looked for in
  // `raw`.
  const auto answer = exchange(port(), bytes, 10s);
  const auto first = answer.raw.find("HTTP/1.1 200 OK\r\n");
  const auto second = answer.raw.find("HTTP/1.1 404 Not Found\r\n");
  // The search starts at the 404, since from the beginning it would find the first 200 again.
  const auto third = answer.raw.find("HTTP/1.1 200 OK\r\n", second);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // Without this stop, `substr(third, 300)` below would throw when there is no third answer.
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(answer.raw.find("Connection: keep-alive\r\n"), std::string::npos);
  // The query's values are decoded.
  EXPECT_NE(answer.raw.find(R"("timeZone":"Asia/Tokyo","os":"17.0")", third), std::string::npos)
      << answer.raw.substr(third, 300);
  EXPECT_LT(answer.took, 8s) << "the last answer did not close the connection";
}

TEST_F(ServeHttp, HttpOnePointZeroClosesAfterTheAnswer) {
  // Written by hand because `request` always says HTTP/1.1; no Connection header is sent, so the
  // version alone has to bring about the close.
  const auto answer = exchange(
      port(), "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n", 5s);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Connection"), "close");
  EXPECT_LT(answer.took, 4s);
}

TEST_F(ServeHttp, AnIdleConnectionIsClosedWithoutAnAnswer) {
  // With empty `bytes` nothing is sent after connecting, so the time taken is the server's own
  // wait, which must fall between 4.5 s and 8 s.
  const auto answer = exchange(port(), "", 10s);
  EXPECT_EQ(answer.raw, "");
  EXPECT_GE(answer.took, 4500ms);
  EXPECT_LT(answer.took, 8s);
}

// A stream outlives every time limit of requests and answers (5 s, 10 s): it hears the
// keep-alive comment after 10 s, and the next change after that.
TEST_F(ServeHttp, AStreamOutlivesTheTimeLimits) {
  const int fd = connectTo(port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, request("/api/events", port())));
  std::string got;
  // `got` is kept between calls, and the final search also counts text that arrived just before a
  // close.
  const auto readUntil = [&](const std::string& text, Clock::time_point deadline) {
    while (got.find(text) == std::string::npos && Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && !readAvailable(fd, got)) break;
    }
    return got.find(text) != std::string::npos;
  };
  const auto start = Clock::now();
  EXPECT_TRUE(readUntil(": still here\n\n", start + 15s)) << got;
  // The lower bound shows that the comment came after the 5 s request limit, not right after the
  // stream opened.
  EXPECT_GE(Clock::now() - start, 9s);
  touchSnapshot();
  EXPECT_TRUE(readUntil("event: change\ndata: 1\n\n", Clock::now() + 5s)) << got;
  ::close(fd);
}

TEST_F(ServeHttp, ErrorAnswersCutTheValueTheyEcho) {
  // 6000 characters keep the whole head under the 8 KiB limit, so the value reaches the route
  // instead of ending in 431.
  const std::string value(6000, '7');
  const auto answer = get("/api/state?os=" + value + "&screen=1x1");
  // A bad value does not fail the request: the state still comes with 200 and carries the message
  // in its `error`.
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("\"error\":\"not a system version: " + std::string(39, '7') +
                             "\u2026" + std::string(40, '7') + "\""),
            std::string::npos)
      << answer.body.substr(0, 200);
  // The `+` decodes to a space, and the cut counts the decoded value: "Mars " is 5 characters,
  // plus 34 makes 39, then the ellipsis and the last 40, 80 in all.
  const auto zone = get("/api/state?tz=Mars+" + std::string(500, 'x'));
  EXPECT_NE(zone.body.find("\"error\":\"unknown time zone: Mars " + std::string(34, 'x') +
                           "\u2026" + std::string(40, 'x') + "\""),
            std::string::npos)
      << zone.body.substr(0, 200);
}

}  // namespace
