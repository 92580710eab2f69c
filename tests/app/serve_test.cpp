// `tazu-widgets serve` over plain HTTP: only its fixed routes, only for this machine's names, the
// state answer and its images, errors as answers, the event stream, and a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/serve_fixture.h"
#include "support/names.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace serve_test;
using namespace std::chrono_literals;

// GET / with `host` as its Host header, as a page elsewhere that renames this address sends it.
Answer getNamed(int port, const std::string& host) {
  return serve_test::exchange(port,
                              "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
}

// The server on a copy of the example device, its first line naming the port in digits alone and
// the page's path.
class Serving : public ServingDevice {
 protected:
  void SetUp() override {
    ServingDevice::SetUp();
    if (HasFatalFailure()) return;
    const std::string& line = previewLine();
    ASSERT_GE(line.size(), previewPrefix.size() + 2) << line;
    ASSERT_EQ(line.back(), '/') << line;
    const std::string digits =
        line.substr(previewPrefix.size(), line.size() - previewPrefix.size() - 1);
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << line;
  }
};

TEST_F(Serving, OnlyTheFixedRoutesForThisMachine) {
  const auto page = get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(page.body.find("<title>Tazu widgets · live preview</title>"), std::string::npos);

  for (const char* target :
       {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/examples/device", "/app/preview_page.h",
        "/image/../../etc/passwd", "/image/1/0.png", "/api"}) {
    SCOPED_TRACE(target);
    const auto answer = get(target);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body.find("root:"), std::string::npos);
  }
  // Another name for this address (a page elsewhere renaming itself) is refused.
  EXPECT_EQ(getNamed(port(), "attacker.example:" + std::to_string(port())).status, 403);
  EXPECT_EQ(getNamed(port(), "localhost:" + std::to_string(port())).status, 200);
}

TEST_F(Serving, APortInUseIsNotShared) {
  const auto second = support::run({"serve", "--port", std::to_string(port())});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "tazu-widgets: cannot listen on 127.0.0.1:" + std::to_string(port()) +
                            ": Address already in use\n");
  EXPECT_EQ(get("/").status, 200);
}

TEST_F(Serving, StateNamesEveryImageAndEachIsAPng) {
  const auto state = get("/api/state");
  ASSERT_EQ(state.status, 200);
  EXPECT_NE(state.body.find(R"("controls":{"now":"2025-03-05T09:41","followsClock":false,)"
                            R"("timeZone":"Asia/Ho_Chi_Minh","os":"18.0","screen":"390x844"})"),
            std::string::npos)
      << state.body.substr(0, 400);
  EXPECT_NE(state.body.find(R"("date":"2025-03-05T09:41:00+07:00","statusMessage":null)"),
            std::string::npos);
  EXPECT_NE(state.body.find(R"("findings":[])"), std::string::npos);
  for (const char* link : {"tazu://calendar", "tazu://ke-hoach-tuan", "tazu://ke-hoach-thang",
                           "tazu://ke-hoach-dot-xuat"}) {
    EXPECT_NE(state.body.find(std::string("\"url\":\"") + link + "\""), std::string::npos) << link;
  }
  const std::vector<std::string> sources = imageSources(state.body);
  ASSERT_EQ(sources.size(), 18u);  // calendar 3 families, plans 2 each, light and dark
  for (const auto& source : sources) {
    const auto png = get(source);
    EXPECT_EQ(png.status, 200) << source;
    EXPECT_NE(png.head.find("Content-Type: image/png"), std::string::npos);
    EXPECT_EQ(png.body.substr(0, 8), "\x89PNG\r\n\x1a\n") << source;
  }
}

TEST_F(Serving, BadControlsAndBadSnapshotsAreAnswersNotFailures) {
  struct Row {
    const char* query;
    const char* error;
  };
  for (const Row& row : {Row{"tz=Mars/Olympus", "unknown time zone: Mars/Olympus"},
                         Row{"now=tomorrow", "not an ISO 8601 date and time: tomorrow"},
                         Row{"os=eighteen", "not a system version: eighteen"},
                         Row{"screen=1x1", "not a known screen: 1x1"}}) {
    const auto answer = get(std::string("/api/state?") + row.query);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find(std::string("\"error\":\"") + row.error + "\""), std::string::npos)
        << answer.body;
  }
  // An undecodable snapshot: every widget shows the format message and the doctor says why.
  const fs::path snapshot = snapshotFile();
  std::ofstream(snapshot, std::ios::trunc) << "[]";
  const auto state = get("/api/state");
  EXPECT_NE(state.body.find(R"("statusMessage":")" + support::badFormat + "\""), std::string::npos);
  EXPECT_NE(state.body.find(R"("rule":"undecodable")"), std::string::npos);
  EXPECT_EQ(get("/").status, 200);
  EXPECT_EQ(terminate(), 0);
}

TEST_F(Serving, EventStreamTellsOfAChangedSnapshot) {
  // The stream, read on a thread until it has seen a change event.
  std::string seen;
  std::thread reader([&] { seen = get("/api/events", 8s).body; });
  std::this_thread::sleep_for(300ms);
  const fs::path snapshot = snapshotFile();
  std::ofstream(snapshot, std::ios::app) << "\n";
  // The server ends the stream when it stops, so the reader finishes.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(terminate(), 0);
  reader.join();
  EXPECT_NE(seen.find("event: hello\ndata: 0\n\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("event: change\ndata: 1\n\n"), std::string::npos) << seen;
}

}  // namespace
