// tazu-test-launcher PROGRAM [ARGS…]: runs PROGRAM with ARGS (PROGRAM is also its argv[0]) and
// reports on descriptor 3 the program's peak resident memory in kilobytes and its exit code
// (128 + signal when killed), as "KILOBYTES CODE\n". support::run starts programs through it.
//
// Why: a child's peak resident memory (getrusage, wait4) includes that of the process it was
// forked from, up to the moment of exec, and a test process is large. Forked from this small
// launcher instead, the figure is the program's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: tazu-test-launcher PROGRAM [ARGS…]\n", stderr);
    return 2;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(3);
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (child > 0 && ::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const int code = child < 0           ? 127
                   : WIFEXITED(status) ? WEXITSTATUS(status)
                                       : 128 + WTERMSIG(status);
  ::dprintf(3, "%ld %d\n", usage.ru_maxrss, code);
  return 0;
}
