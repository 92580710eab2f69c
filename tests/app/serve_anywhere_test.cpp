// `serve` finds the bundled example device as every other command does: without --device, started
// from a folder other than the source tree.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// The body of GET `target`, read until the server closes the connection.
std::string get(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string raw;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] const auto sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) break;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      raw.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  const auto body = raw.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : raw.substr(body + 4);
}

TEST(ServeAnywhere, FindsTheExampleDeviceFromAnotherFolder) {
  const support::TempDir elsewhere;
  support::Child server({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" --now 2025-03-05T09:41 serve --port 0", TAZU_CLI,
                         elsewhere.path().string()},
                        {.from = {1}});
  const std::string line = support::readLine(server.pipe(1), 15s).value_or("(no line)");
  const std::string prefix = "Preview: http://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const int port = std::stoi(line.substr(prefix.size()));
  const std::string state = get(port, "/api/state");
  EXPECT_NE(state.find(R"("statusMessage":null)"), std::string::npos) << state.substr(0, 300);
  EXPECT_NE(state.find("examples/device"), std::string::npos) << state.substr(0, 300);
  EXPECT_EQ(server.stop(SIGTERM, 10s), 0);
}

}  // namespace
