// Helpers of the hostile-input tests: the command line run under a deadline with its peak
// memory measured, big files written without holding them in memory, and the outcomes.
//
//   const auto run = hostile::runBounded({"timeline", "--snapshot", file});
//   EXPECT_FALSE(run.timedOut);
//   EXPECT_LE(run.peakKilobytes, hostile::memoryBudgetKilobytes);
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/data_file.h"
#include "storage/snapshot_loader.h"

extern char** environ;

namespace hostile {

namespace fs = std::filesystem;

// Under a sanitizer, memory and time are the sanitizer's: the memory budget is not checked and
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

// The real host kills a widget extension at about 30 MB.
inline constexpr long memoryBudgetKilobytes = 30 * 1024;
inline constexpr auto deadline = std::chrono::seconds(underSanitizer ? 60 : 10);

struct Run {
  int exitCode = -1;  // 128 + signal when killed
  bool timedOut = false;
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the child's peak resident memory (getrusage ru_maxrss)
  std::chrono::duration<double> elapsed{};
};

// Runs `tazu-widgets ARGS…` with stdin from /dev/null, killing it at the deadline. It is started
// through this test program's launcher (measure_launcher.cpp), so that its peak memory is its own.
inline Run runBounded(const std::vector<std::string>& args, std::chrono::seconds limit = deadline) {
  int outPipe[2], errPipe[2], reportPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
      ::pipe2(reportPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_adddup2(&actions, reportPipe[1], 3);
  posix_spawn_file_actions_addchdir_np(&actions, TAZU_SOURCE_DIR);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // so a kill reaches both
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> store{"tazu-hostile-launcher"};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore{"TAZU_HOSTILE_LAUNCH=1"};
  for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(reportPipe[1]);
  if (spawned != 0) throw std::runtime_error("cannot start the launcher");

  Run run;
  std::string report;
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {reportPipe[0], POLLIN, 0}};
  std::string* sinks[3] = {&run.out, &run.err, &report};
  int open = 3;
  char buffer[65536];
  while (open > 0) {
    const auto left = limit - (std::chrono::steady_clock::now() - start);
    if (left <= std::chrono::seconds(0)) {
      run.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    const int timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1;
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) break;
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.elapsed = std::chrono::steady_clock::now() - start;
  if (std::sscanf(report.c_str(), "%ld %d", &run.peakKilobytes, &run.exitCode) != 2) run.exitCode = -1;
  // The leak checker's list of the suppressions it used is the sanitizer's, not the program's.
  if (const auto block = run.err.find("-----------------------------------------------------\nSuppressions used:");
      underSanitizer && block != std::string::npos)
    run.err.erase(block);
  return run;
}

// The status message a `timeline` answer carries, or "" when it carries a snapshot.
inline std::string statusOf(const Run& run) {
  constexpr std::string_view key = "\"statusMessage\":\"";
  const auto at = run.out.find(key);
  if (at == std::string::npos) return "";
  const auto end = run.out.find('"', at + key.size());
  return run.out.substr(at + key.size(), end - at - key.size());
}
inline bool hasSnapshot(const Run& run) { return run.out.find("\"snapshot\":{") != std::string::npos; }

// The three outcomes of a load, as the command line prints them.
inline const std::string m1{tazu::statusNoAppGroup};
inline const std::string m2{tazu::statusNoData};
inline const std::string m3{tazu::statusBadFormat};

// Writes head, `unit` repeated `count` times, and tail, through a buffer.
inline void writeRepeated(const fs::path& path, std::string_view head, std::string_view unit,
                          std::size_t count, std::string_view tail) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head;
  std::string block;
  const std::size_t perBlock = std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(1, unit.size()));
  for (std::size_t i = 0; i < perBlock; ++i) block += unit;
  std::size_t left = count;
  while (left >= perBlock) {
    out << block;
    left -= perBlock;
  }
  for (std::size_t i = 0; i < left; ++i) out << unit;
  out << tail;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline void writeFile(const fs::path& path, std::string_view bytes) { writeRepeated(path, bytes, "", 0, ""); }

// A folder of its own under the temporary folder, removed with everything in it (write
// permission given back first, so that read-only trees go too).
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "tazu-hostile-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->symlink_status().type() == fs::file_type::directory)
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& root() const { return root_; }
  fs::path operator/(const std::string& name) const { return root_ / name; }

 private:
  fs::path root_;
};

// Every path under `root`, never following links, with its type, mode, size, modification time
// (nanoseconds), link target and contents: equal fingerprints mean nothing was created,
// changed or removed.
inline std::map<std::string, std::string> fingerprint(const fs::path& root) {
  std::map<std::string, std::string> seen;
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const fs::path path = pending.back();
    pending.pop_back();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      seen[path.string()] = "unreadable";
      continue;
    }
    std::string facts = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    std::error_code ec;
    if (S_ISLNK(info.st_mode)) {
      facts += " -> " + fs::read_symlink(path, ec).string();
    } else if (S_ISREG(info.st_mode)) {
      facts += " " + platform::readFileBytes(path, std::size_t{1} << 30).value_or("(unreadable)");
    } else if (S_ISDIR(info.st_mode)) {
      for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) pending.push_back(it->path());
    }
    seen[fs::relative(path, root, ec).string()] = facts;
  }
  return seen;
}

// Names parameterised cases by their `name` field.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& row) const {
    return row.param.name;
  }
};

}  // namespace hostile
