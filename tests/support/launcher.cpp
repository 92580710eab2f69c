// When started with TAZU_HOSTILE_LAUNCH set, this test program is only a launcher: it runs
// `tazu-widgets` with its own arguments and reports the child's peak memory on descriptor 3.
//
// Why: a child's peak resident memory (getrusage) includes that of the process it was forked
// from, up to the moment of exec, and the test process is large. Forked from this small
// launcher instead, before the test framework starts, the figure is the program's own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void launch() {
  std::string cmdline;
  if (const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) cmdline.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  }
  std::vector<std::string> args{TAZU_CLI};
  std::size_t at = cmdline.find('\0');  // skip this program's own name
  while (at != std::string::npos && at + 1 < cmdline.size()) {
    const std::size_t end = cmdline.find('\0', at + 1);
    args.push_back(cmdline.substr(at + 1, end - at - 1));
    at = end;
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    ::close(3);
    ::unsetenv("TAZU_HOSTILE_LAUNCH");
    ::execv(TAZU_CLI, argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (child > 0 && ::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const int code = child < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::dprintf(3, "%ld %d\n", usage.ru_maxrss, code);
  ::_exit(0);
}

const bool launcherChecked = [] {
  if (std::getenv("TAZU_HOSTILE_LAUNCH") != nullptr) launch();
  return true;
}();

}  // namespace
