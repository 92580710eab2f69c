// What the tests of `tazu-widgets serve` under load and at the edges of HTTP share: the server
// started on a copy of the example device, raw loopback connections, and the server's own
// figures from /proc.
//
//   class MyTest : public serve_test::ServingDevice {};
//   TEST_F(MyTest, Page) {
//     EXPECT_EQ(get("/").status, 200);
//   }
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/device.h"
#include "support/process.h"

namespace serve_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using support::underSanitizer;

// A GET of `target` as a browser on this machine sends it, with `extra` header lines (each
// ending in CRLF).
inline std::string request(const std::string& target, int port, const std::string& extra = "",
                           bool close = true) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra +
         (close ? "Connection: close\r\n" : "") + "\r\n";
}

// A loopback connection to `port`, or -1.
inline int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool sendAll(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads what is there now, without waiting; false once the server has closed the connection.
inline bool readAvailable(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

struct Answer {
  int status = 0;  // 0: none came
  std::string head;
  std::string body;
  std::string raw;
  std::chrono::duration<double> took{};

  // A header's value from the head (name as the server writes it), or none.
  std::optional<std::string> header(const std::string& name) const {
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

inline Answer parse(std::string raw) {
  Answer answer;
  const auto end = raw.find("\r\n\r\n");
  answer.head = raw.substr(0, end);
  if (end != std::string::npos) answer.body = raw.substr(end + 4);
  if (raw.rfind("HTTP/1.1 ", 0) == 0 && raw.size() >= 12)
    answer.status = std::stoi(raw.substr(9, 3));
  answer.raw = std::move(raw);
  return answer;
}

// Sends `bytes` on a fresh connection and reads until the server closes it or `timeout` passes.
inline Answer exchange(int port, const std::string& bytes,
                       std::chrono::milliseconds timeout = 10s) {
  const auto start = Clock::now();
  const int fd = connectTo(port);
  if (fd < 0) return {};
  sendAll(fd, bytes);
  std::string raw;
  const auto deadline = start + timeout;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    if (!readAvailable(fd, raw)) break;
  }
  ::close(fd);
  Answer answer = parse(std::move(raw));
  answer.took = Clock::now() - start;
  return answer;
}

// A field of /proc/PID/status in kB or as a count ("VmRSS", "VmHWM", "Threads"), or -1.
inline long procStatus(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Every "src" of a state answer.
inline std::vector<std::string> imageSources(const std::string& state) {
  std::vector<std::string> sources;
  const std::string marker = "\"src\":\"";
  for (auto at = state.find(marker); at != std::string::npos; at = state.find(marker, at + 1)) {
    const auto start = at + marker.size();
    sources.push_back(state.substr(start, state.find('"', start) - start));
  }
  return sources;
}

// `serve --port 0` on a copy of the example device, ended with SIGTERM or, failing that, SIGKILL.
class ServingDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.emplace(std::vector<std::string>{TAZU_CLI, "--device", deviceOption(tree_.root()),
                                             "--now", "2025-03-05T09:41", "--time-zone",
                                             "Asia/Ho_Chi_Minh", "serve", "--port", "0"},
                    support::Child::Options{.from = {1}});
    line_ = support::readLine(server_->pipe(1), 15s).value_or("(no line)");
    ASSERT_EQ(line_.rfind(previewPrefix, 0), 0u) << line_;
    port_ = std::stoi(line_.substr(previewPrefix.size()));
  }

  void TearDown() override { server_.reset(); }

  // How the server's first line starts: the page's address, up to its port.
  static constexpr std::string_view previewPrefix = "Preview: http://127.0.0.1:";
  // That line, without its newline.
  const std::string& previewLine() const { return line_; }

  // How --device names the copy.
  virtual std::string deviceOption(const fs::path& device) const { return device.string(); }

  // Ends the server with SIGTERM; its exit code, or -1 when it does not end within 10 s.
  int terminate() { return server_->stop(SIGTERM, 10s).value_or(-1); }

 public:
  // GET `target` on a connection of its own, with `extra` header lines.
  Answer get(const std::string& target, std::chrono::milliseconds timeout = 10s,
             const std::string& extra = "") const {
    return exchange(port_, request(target, port_, extra), timeout);
  }

  int port() const { return port_; }
  pid_t pid() const { return server_->pid(); }
  const fs::path& device() const { return tree_.root(); }

  // The example device's snapshot file in the copy.
  fs::path snapshotFile() const {
    fs::path snapshot;
    for (const auto& entry : fs::directory_iterator(tree_.appGroups())) {
      snapshot = entry.path() / "tazu-widget-snapshot.json";
    }
    return snapshot;
  }

  // Touches the snapshot so that the watch sees a change.
  void touchSnapshot() const { std::ofstream(snapshotFile(), std::ios::app) << "\n"; }

 private:
  const support::DeviceTree tree_{support::exampleDevice};
  std::optional<support::Child> server_;
  std::string line_;
  int port_ = 0;
};

}  // namespace serve_test
