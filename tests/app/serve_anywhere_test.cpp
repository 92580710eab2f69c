// `serve` finds the bundled example device as every other command does: without --device, started
// from a folder other than the source tree.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "app/serve_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(ServeAnywhere, FindsTheExampleDeviceFromAnotherFolder) {
  const support::TempDir elsewhere;
  support::Child server(
      {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" --now 2025-03-05T09:41 serve --port 0", TAZU_CLI,
       elsewhere.path().string()},
      {.from = {1}});
  const std::string line = support::readLine(server.pipe(1), 15s).value_or("(no line)");
  const std::string prefix = "Preview: http://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const int port = std::stoi(line.substr(prefix.size()));
  const std::string state =
      serve_test::exchange(port, serve_test::request("/api/state", port), 20s).body;
  EXPECT_NE(state.find(R"("statusMessage":null)"), std::string::npos) << state.substr(0, 300);
  EXPECT_NE(state.find("examples/device"), std::string::npos) << state.substr(0, 300);
  EXPECT_EQ(server.stop(SIGTERM, 10s), 0);
}

}  // namespace
