// `tazu-widgets serve [--port N] [--open]`: the live preview page on 127.0.0.1.
//
// Prints one line, "Preview: http://127.0.0.1:PORT/", and serves until interrupted (SIGINT or
// SIGTERM end it with exit 0). --port 0 takes a free port. --open starts xdg-open on the URL;
// when that cannot be started, one warning line goes to stderr and serving goes on. A port that
// cannot be had: one line on stderr, exit 1. See app/preview_server.h for the routes.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <thread>

#include "app/command.h"
#include "app/command_line.h"
#include "app/errors.h"
#include "app/output.h"
#include "app/preview_module.h"
#include "app/standard_input.h"

extern char** environ;

namespace app {
namespace {

// Starts xdg-open and reaps it in the background; 0, or the error that kept it from starting.
int openInBrowser(const std::string& url) {
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return spawned;
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return 0;
}

int runServe(const GlobalOptions& global, int port, bool open) {
  if (port < 0 || port > 65535)
    throw Failure(exitUsage, "not a port number: " + std::to_string(port));
  if (global.snapshot && isStandardInput(*global.snapshot)) {
    throw Failure(exitUsage, "serve follows the --snapshot file as it changes: give a file, not -");
  }

  // SIGINT and SIGTERM are taken by one thread, which stops the server; every other thread,
  // the server's included, is made with them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  LoadedPreviewServer server(global);
  const int bound = server.bind(port);
  const std::string url = "http://127.0.0.1:" + std::to_string(bound) + "/";

  std::thread signals([&server, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });

  print("Preview: " + url + "\n");
  try {
    finishOutput();  // nobody could learn the port otherwise
  } catch (...) {
    server.stop();
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    throw;
  }
  if (open) {
    if (const int error = openInBrowser(url); error != 0) {
      warn("cannot start xdg-open: " + systemReason(error) + "; open " + url + " yourself");
    }
  }
  server.run();
  pthread_kill(signals.native_handle(), SIGTERM);  // ends the wait if run() ended otherwise
  signals.join();
  return exitOk;
}

}  // namespace

void addServeCommand(CLI::App& root, Context& ctx) {
  addCommand(
      root, "serve",
      "Serve a live preview page on 127.0.0.1: every widget in every family, light and dark,\n"
      "with its deep link and the snapshot doctor's findings; it follows changes of the device.",
      [&ctx](CommandDefinition& command) {
        auto port = std::make_shared<int>(8765);
        auto open = std::make_shared<bool>(false);
        command.option("--port", *port, "The port (default 8765; 0 picks a free one)");
        command.flag("--open", *open, "Open the page with xdg-open");
        command.callback([&ctx, port, open] { ctx.exitCode = runServe(ctx.global, *port, *open); });
      });
}

}  // namespace app
