// Running programs from a test: the spawning, the reading of their output and their end.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <thread>

// Spawns programs in two ways: run() drives one to its end through the launcher, and Child keeps
// one running on wired pipes. Both build the argument and environment arrays first and move
// descriptors into place with spawn file actions. run() then drains stdout, stderr and the
// launcher's report in one poll loop, and reaps the launcher before parsing that report. Child
// leaves its pipe ends to the test, which can pass them to readLine(), and needs stop() or its
// destructor to reap the process.
extern char** environ;

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

// This process's environment with `extra` NAME=VALUE entries replacing or adding to it.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    // The comparison includes the '=', so "PATH=/x" replaces "PATH=/bin" but leaves "PATHEXT=1"
    // alone. An extra without '=' replaces nothing, yet is still appended below.
    for (const auto& mine : extra) {
      const auto equals = mine.find('=');
      replaced = replaced || (equals != std::string::npos &&
                              entry.substr(0, equals + 1) == mine.substr(0, equals + 1));
    }
    if (!replaced) entries.emplace_back(entry);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Pointers into `strings`, ended by a null, as exec takes them.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// For example, a child ended by SIGKILL (9) gives 137.
int exitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Run run(const std::vector<std::string>& args, const RunOptions& options) {
  const std::string program = options.program.empty() ? TAZU_CLI : options.program;
  const std::string directory =
      options.workingDirectory.empty() ? TAZU_SOURCE_DIR : options.workingDirectory;
  // Close-on-exec keeps the original pipe descriptors out of the launcher; the copies that dup2
  // puts at 1, 2 and 3 lose the flag and survive.
  int outPipe[2], errPipe[2], reportPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
      ::pipe2(reportPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_adddup2(&actions, reportPipe[1], 3);
  // glibc 2.29 and later; Debian 12 has 2.36.
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // so that a kill reaches both
  // Group 0 makes the launcher the leader of a new group whose id is its own pid, which the
  // kill(-pid) at the deadline relies on.
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<std::string> argStore{TAZU_TEST_LAUNCHER, program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<std::string> envStore = environmentWith(options.environment);
  const auto argv = pointers(argStore);
  const auto envp = pointers(envStore);

  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, TAZU_TEST_LAUNCHER, &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(reportPipe[1]);
  // This covers the launcher itself. When the launcher cannot exec the program, its report carries
  // 127 and run() returns normally.
  if (spawned != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::close(reportPipe[0]);
    throw std::runtime_error("cannot start " + program);
  }

  Run result;
  std::string report;
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {reportPipe[0], POLLIN, 0}};
  // Same order as `fds`: index i of one belongs to index i of the other.
  std::string* sinks[3] = {&result.out, &result.err, &report};
  int openStreams = 3;
  char buffer[65536];
  // Reading the three pipes together keeps the program from blocking on a full stderr pipe while
  // this side waits on stdout.
  while (openStreams > 0) {
    int timeout = -1;
    if (options.deadline) {
      const auto left = *options.deadline - (Clock::now() - start);
      if (left <= Clock::duration::zero()) {
        result.timedOut = true;
        ::kill(-pid, SIGKILL);
        break;
      }
      // The cast truncates, so 0.4 ms left would become a zero timeout and spin; adding one makes
      // it 1 ms.
      timeout =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1;
    }
    if (::poll(fds, 3, timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream stays in the array without waking
        // the loop.
        fds[i].fd = -1;
        --openStreams;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.elapsed = Clock::now() - start;
  // "2048 0" gives 2048 kilobytes and exit code 0. A launcher killed at the deadline before
  // reporting leaves the text empty, hence -1.
  if (std::sscanf(report.c_str(), "%ld %d", &result.peakKilobytes, &result.exitCode) != 2)
    result.exitCode = -1;
  // The leak checker's list of the suppressions it used is the sanitizer's, not the program's.
  if (const auto block = result.err.find(
          "-----------------------------------------------------\nSuppressions used:");
      underSanitizer && block != std::string::npos)
    result.err.erase(block);
  return result;
}

Child::Child(const std::vector<std::string>& args, const Options& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.errorLog) {
    posix_spawn_file_actions_addopen(&actions, 2, options.errorLog->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<int> theirs;
  // Makes one pipe, keeps this process's end in `pipes_` and queues the other for `childFd`.
  // Actions run in the order added, so wiring 0 or 2 overrides /dev/null or the error log set
  // above.
  const auto wire = [&](int childFd, bool childReads) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int childEnd = childReads ? fds[0] : fds[1];
    pipes_.emplace_back(childFd, childReads ? fds[1] : fds[0]);
    posix_spawn_file_actions_adddup2(&actions, childEnd, childFd);
    theirs.push_back(childEnd);
  };
  for (const int fd : options.from) wire(fd, false);
  for (const int fd : options.to) wire(fd, true);
  std::vector<std::string> argStore = args;
  std::vector<std::string> envStore = environmentWith(options.environment);
  const auto argv = pointers(argStore);
  const auto envp = pointers(envStore);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a child's write end, reading the matching pipe would never reach end
  // of file.
  for (const int fd : theirs) ::close(fd);
  if (spawned != 0) {
    for (const auto& [childFd, ours] : pipes_) ::close(ours);
    throw std::runtime_error("cannot start " + args.at(0));
  }
}

Child::~Child() {
  // stop() sets `pid_` to -1 after reaping; kill(-1) would signal every process this one may
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (const auto& [childFd, ours] : pipes_) ::close(ours);
}

// The descriptor stays owned by this Child, whose destructor closes it.
int Child::pipe(int childFd) const {
  for (const auto& [fd, ours] : pipes_)
    if (fd == childFd) return ours;
  return -1;
}

std::optional<int> Child::stop(int signal, std::chrono::milliseconds patience) {
  // Once reaped, later calls return the remembered code and send nothing.
  if (pid_ <= 0) return exit_;
  ::kill(pid_, signal);
  const auto deadline = Clock::now() + patience;
  // The body runs before the deadline test, so even zero patience checks once. On a timeout `pid_`
  // is kept, so the caller can try a stronger signal.
  do {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      exit_ = exitCodeOf(status);
      return exit_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < deadline);
  return std::nullopt;
}

std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
    char c = 0;
    // Reading single bytes leaves whatever follows the newline in the pipe for the next call. End
    // of file or an error drops a partial line.
    if (::read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return std::nullopt;
}

}  // namespace support
