// Running programs from a test: the built `tazu-widgets` (or another program) to its end, with
// its exit code, both output streams and its peak memory; or a long-running child, such as a
// server or a browser, wired to pipes and stopped with a signal.
//
//   const auto r = support::run({"decode", "examples/tazu-widget-snapshot.json"});
//   EXPECT_EQ(r.exitCode, 0);
//   EXPECT_EQ(r.err, "");
//   EXPECT_LE(r.peakKilobytes, 30 * 1024);
//
//   support::Child server({TAZU_CLI, "serve", "--port", "0"}, {.from = {1}});
//   const auto line = support::readLine(server.pipe(1), std::chrono::seconds(15));
//   EXPECT_EQ(server.stop(SIGTERM, std::chrono::seconds(10)), 0);
//
// `run` starts the program with posix_spawn (no shell, so arguments need no quoting), with stdin
// from /dev/null and both output streams read to the end through pipes. It starts it through a
// small launcher (launcher.cpp), which waits for it with wait4: a child's peak resident memory
// counts that of the process it was forked from until its exec, and the test process is large.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

// Under a sanitizer, memory and time are the sanitizer's: memory budgets are not checked and
// deadlines are longer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool underSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool underSanitizer = true;
#else
inline constexpr bool underSanitizer = false;
#endif
#else
inline constexpr bool underSanitizer = false;
#endif

struct RunOptions {
  std::string program{};           // empty: the built tazu-widgets
  std::string workingDirectory{};  // empty: the source tree, so that examples/ and tests/ are found
  std::vector<std::string>
      environment{};  // NAME=VALUE entries replacing or adding to the test's own
  std::optional<std::chrono::seconds> deadline{};  // when given, the program is killed at it
};

struct Run {
  int exitCode = -1;  // the exit status, or 128 + signal number when killed by a signal
  bool timedOut = false;
  std::string out;
  std::string err;  // under a sanitizer, without the leak checker's list of suppressions used
  long peakKilobytes = 0;  // the program's peak resident memory (wait4's ru_maxrss)
  std::chrono::duration<double> elapsed{};
};

// Runs `program ARGS…` to its end, or until the deadline. Throws std::runtime_error when it
// cannot be started.
Run run(const std::vector<std::string>& args, const RunOptions& options = {});
inline Run run(std::initializer_list<std::string> args, const RunOptions& options = {}) {
  return run(std::vector<std::string>(args), options);
}

// A program left running, with some of its descriptors wired to pipes; killed and reaped when
// it goes out of scope.
class Child {
 public:
  struct Options {
    std::vector<int> from{};  // the child's descriptors this process reads (1 is its stdout)
    std::vector<int> to{};    // the child's descriptors this process writes
    std::optional<std::filesystem::path> errorLog{};  // its stderr; none: this process's
    std::vector<std::string>
        environment{};  // NAME=VALUE entries replacing or adding to the test's own
  };

  // Starts `args[0]` (a path) with `args`; stdin from /dev/null unless wired. Throws
  // std::runtime_error when it cannot be started.
  Child(const std::vector<std::string>& args, const Options& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // This process's end of the pipe at the child's descriptor `childFd`, or -1 when not wired.
  int pipe(int childFd) const;

  // Its process id, for what /proc says of it; -1 once it has been reaped.
  pid_t pid() const { return exit_ ? -1 : pid_; }

  // Sends `signal` and waits up to `patience` for the child to end: its exit code (128 + signal
  // when killed), or none when it is still running.
  std::optional<int> stop(int signal, std::chrono::milliseconds patience);

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_;
  std::vector<std::pair<int, int>> pipes_;  // the child's descriptor, this process's end
};

// One line read from `fd` within `timeout`, without its '\n'; none when no whole line came.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout);

}  // namespace support
