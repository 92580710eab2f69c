// `tazu-widgets serve` over plain HTTP: only its fixed routes, only for this machine's names, the
// state answer and its images, errors as answers, the event stream, and a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/device.h"
#include "support/names.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct HttpAnswer {
  int status = 0;
  std::string head;
  std::string body;
};

// One request on a fresh connection, read until the server closes it or `timeout` passes.
HttpAnswer get(int port, const std::string& target, const std::string& host = "",
               std::chrono::milliseconds timeout = 10s) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " +
                              (host.empty() ? "127.0.0.1:" + std::to_string(port) : host) +
                              "\r\nConnection: close\r\n\r\n";
  [[maybe_unused]] const auto sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string raw;
  const auto deadline = Clock::now() + timeout;
  char buffer[65536];
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  HttpAnswer answer;
  const auto end = raw.find("\r\n\r\n");
  answer.head = raw.substr(0, end);
  if (end != std::string::npos) answer.body = raw.substr(end + 4);
  if (raw.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(raw.substr(9, 3));
  return answer;
}

// `serve --port 0` on a copy of the example device, ended with SIGTERM.
class Serving : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.emplace(std::vector<std::string>{TAZU_CLI, "--device", tree_.root().string(), "--now",
                                             "2025-03-05T09:41", "--time-zone", "Asia/Ho_Chi_Minh", "serve",
                                             "--port", "0"},
                    support::Child::Options{.from = {1}});
    const std::string line = support::readLine(server_->pipe(1), 15s).value_or("(no line)");
    const std::string prefix = "Preview: http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    ASSERT_GE(line.size(), prefix.size() + 2) << line;
    ASSERT_EQ(line.back(), '/') << line;
    const std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << line;
    port_ = std::stoi(digits);
  }

  void TearDown() override { server_.reset(); }

  // Ends the server with SIGTERM; its exit code, or -1 when it does not end within 10 s.
  int terminate() { return server_->stop(SIGTERM, 10s).value_or(-1); }

  const support::DeviceTree tree_{support::exampleDevice};
  std::optional<support::Child> server_;
  int port_ = 0;
};

TEST_F(Serving, OnlyTheFixedRoutesForThisMachine) {
  const auto page = get(port_, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(page.body.find("<title>Tazu widgets · live preview</title>"), std::string::npos);

  for (const char* target : {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/examples/device",
                             "/app/preview_page.h", "/image/../../etc/passwd", "/image/1/0.png", "/api"}) {
    SCOPED_TRACE(target);
    const auto answer = get(port_, target);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body.find("root:"), std::string::npos);
  }
  // Another name for this address (a page elsewhere renaming itself) is refused.
  EXPECT_EQ(get(port_, "/", "attacker.example:" + std::to_string(port_)).status, 403);
  EXPECT_EQ(get(port_, "/", "localhost:" + std::to_string(port_)).status, 200);
}

TEST_F(Serving, APortInUseIsNotShared) {
  const auto second = support::run({"serve", "--port", std::to_string(port_)});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err,
            "tazu-widgets: cannot listen on 127.0.0.1:" + std::to_string(port_) + ": Address already in use\n");
  EXPECT_EQ(get(port_, "/").status, 200);
}

TEST_F(Serving, StateNamesEveryImageAndEachIsAPng) {
  const auto state = get(port_, "/api/state");
  ASSERT_EQ(state.status, 200);
  EXPECT_NE(state.body.find(R"("controls":{"now":"2025-03-05T09:41","followsClock":false,)"
                            R"("timeZone":"Asia/Ho_Chi_Minh","os":"18.0","screen":"390x844"})"),
            std::string::npos)
      << state.body.substr(0, 400);
  EXPECT_NE(state.body.find(R"("date":"2025-03-05T09:41:00+07:00","statusMessage":null)"), std::string::npos);
  EXPECT_NE(state.body.find(R"("findings":[])"), std::string::npos);
  for (const char* link : {"tazu://calendar", "tazu://ke-hoach-tuan", "tazu://ke-hoach-thang", "tazu://ke-hoach-dot-xuat"}) {
    EXPECT_NE(state.body.find(std::string("\"url\":\"") + link + "\""), std::string::npos) << link;
  }
  std::vector<std::string> sources;
  const std::string marker = "\"src\":\"";
  for (auto at = state.body.find(marker); at != std::string::npos; at = state.body.find(marker, at + 1)) {
    const auto start = at + marker.size();
    sources.push_back(state.body.substr(start, state.body.find('"', start) - start));
  }
  ASSERT_EQ(sources.size(), 18u);  // calendar 3 families, plans 2 each, light and dark
  for (const auto& source : sources) {
    const auto png = get(port_, source);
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
    const auto answer = get(port_, std::string("/api/state?") + row.query);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find(std::string("\"error\":\"") + row.error + "\""), std::string::npos) << answer.body;
  }
  // An undecodable snapshot: every widget shows the format message and the doctor says why.
  const fs::path snapshot = tree_.firstContainer() / "tazu-widget-snapshot.json";
  std::ofstream(snapshot, std::ios::trunc) << "[]";
  const auto state = get(port_, "/api/state");
  EXPECT_NE(state.body.find(R"("statusMessage":")" + support::badFormat + "\""), std::string::npos);
  EXPECT_NE(state.body.find(R"("rule":"undecodable")"), std::string::npos);
  EXPECT_EQ(get(port_, "/").status, 200);
  EXPECT_EQ(terminate(), 0);
}

TEST_F(Serving, EventStreamTellsOfAChangedSnapshot) {
  // The stream, read on a thread until it has seen a change event.
  std::string seen;
  std::thread reader([&] { seen = get(port_, "/api/events", "", 8s).body; });
  std::this_thread::sleep_for(300ms);
  const fs::path snapshot = tree_.firstContainer() / "tazu-widget-snapshot.json";
  std::ofstream(snapshot, std::ios::app) << "\n";
  // The server ends the stream when it stops, so the reader finishes.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(terminate(), 0);
  reader.join();
  EXPECT_NE(seen.find("event: hello\ndata: 0\n\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("event: change\ndata: 1\n\n"), std::string::npos) << seen;
}

}  // namespace
