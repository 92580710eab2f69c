// The live preview server: routes, the state answer, its drawing pool, the image cache and the
// watch.
#include "app/preview_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "app/doctor.h"
#include "app/errors.h"
#include "app/json.h"
#include "app/preview_http.h"
#include "app/preview_page.h"
#include "app/session.h"
#include "calendar/date_model.h"
#include "platform/views/environment.h"
#include "platform/drawing/pango_text.h"
#include "platform/drawing/render.h"
#include "platform/views/widget_host.h"
#include "shell/widget_bundle.h"

namespace app {
namespace fs = std::filesystem;

namespace {

// --- Changes: a count that goes up when a watched file changes, told to every event stream. ---

class Changes {
 public:
  explicit Changes(http::Server& server) : server_(server) {}

  std::uint64_t count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  void bump() {
    std::lock_guard lock(mutex_);
    ++count_;
    server_.broadcast("event: change\ndata: " + std::to_string(count_) + "\n\n");
  }
  // Opens an event stream that starts from the count now. Under the same lock as bump(), so
  // that the stream's first message and every later change reach the server in order.
  void openStream(const http::Reply& reply) const {
    std::lock_guard lock(mutex_);
    reply(http::Response::eventStream("retry: 1000\nevent: hello\ndata: " + std::to_string(count_) + "\n\n"));
  }

 private:
  http::Server& server_;
  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
};

// --- The watch: inotify over folders, told apart by root. --------------------------------------

// Each root's tree is watched to its depth, and the root's parent for the root's own name: a
// root that is removed and made again (`rm -rf dev; cp -a examples/device dev`) is watched
// again. After a burst in which folders appeared, the roots they belong to are walked again, so
// that a folder made before its parent's watch took hold is watched too.
class FileWatch {
 public:
  struct Root {
    fs::path folder;
    int maxDepth = 0;                    // 0: the folder alone
    std::optional<std::string> onlyName;  // only events about this entry of the folder
  };

  FileWatch(std::vector<Root> roots, std::function<void()> onChange)
      : roots_(std::move(roots)), onChange_(std::move(onChange)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0 || wake_ < 0) return;  // no live update; the page still works on reload
    for (std::size_t i = 0; i < roots_.size(); ++i) {
      watchParent(i);
      watchTree(roots_[i].folder, i, 0);
    }
    thread_ = std::thread([this] { loop(); });
  }
  ~FileWatch() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
      thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
  }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

 private:
  // What one watched folder is to one root: a folder of its tree, or its parent.
  struct Role {
    std::size_t root;
    int depth;  // -1: the root's parent
    fs::path folder;
  };
  static constexpr std::size_t kMaxWatches = 4096;
  // One mask for every watch: a folder watched in two roles (or by two roots) keeps both.
  static constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                         IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                         IN_EXCL_UNLINK;

  std::vector<Root> roots_;
  std::function<void()> onChange_;
  int fd_ = -1;
  int wake_ = -1;
  std::map<int, std::vector<Role>> watches_;  // only touched by the constructor, then the loop
  std::set<std::size_t> rewalk_;              // roots to walk again once the burst settles
  std::thread thread_;

  void addRole(int wd, Role role) {
    auto& roles = watches_[wd];
    for (const Role& r : roles) {
      if (r.root == role.root && r.depth == role.depth) return;
    }
    roles.push_back(std::move(role));
  }

  void watchParent(std::size_t root) {
    const fs::path parent = roots_[root].folder.parent_path();
    if (parent.empty() || parent == roots_[root].folder || watches_.size() >= kMaxWatches) return;
    const int wd = ::inotify_add_watch(fd_, parent.c_str(), kMask);
    if (wd >= 0) addRole(wd, {root, -1, parent});
  }

  void watchTree(const fs::path& folder, std::size_t root, int depth) {
    if (watches_.size() >= kMaxWatches) return;
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
    if (wd < 0) return;
    addRole(wd, {root, depth, folder});
    if (depth >= roots_[root].maxDepth) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (it->is_directory(kind) && !it->is_symlink(kind)) watchTree(it->path(), root, depth + 1);
    }
  }

  // Whether an event on a folder in `role` is one worth telling.
  bool relevant(const Role& role, const inotify_event& event, std::string_view name) {
    const Root& root = roots_[role.root];
    if (role.depth < 0) {
      // The parent: only the root's own name, and a root that comes back is walked again.
      if (name != root.folder.filename().string()) return false;
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) rewalk_.insert(role.root);
      return true;
    }
    if (role.depth == 0 && root.onlyName && !name.empty() && name != *root.onlyName) return false;
    if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && role.depth < root.maxDepth) {
      watchTree(role.folder / name, role.root, role.depth + 1);
      rewalk_.insert(role.root);
    }
    return true;
  }

  // Reads what is queued; whether any of it is a change worth telling.
  bool drain() {
    alignas(inotify_event) char buffer[16384];
    bool any = false;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {  // events were lost: anything may have changed
          for (std::size_t i = 0; i < roots_.size(); ++i) rewalk_.insert(i);
          any = true;
          continue;
        }
        const auto found = watches_.find(event->wd);
        if (found == watches_.end()) continue;
        if (event->mask & IN_IGNORED) {
          watches_.erase(found);
          continue;
        }
        const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view{};
        const std::vector<Role> roles = found->second;  // watchTree may add to the map
        for (const Role& role : roles) any = relevant(role, *event, name) || any;
      }
    }
    return any;
  }

  void loop() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (!drain()) continue;
      // Let a burst of writes settle, so one save gives one change.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
      while (std::chrono::steady_clock::now() < deadline) {
        const int ready = ::poll(fds, 2, 50);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (ready == 0) break;
        drain();
      }
      for (const std::size_t root : std::exchange(rewalk_, {})) {
        watchParent(root);
        watchTree(roots_[root].folder, root, 0);
      }
      onChange_();
    }
  }
};

// --- Images of recent answers. -----------------------------------------------------------------

class ImageCache {
 public:
  std::uint64_t store(std::vector<std::shared_ptr<const std::string>> images) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++last_;
    kept_.emplace_back(id, std::move(images));
    while (kept_.size() > kKept) kept_.pop_front();
    return id;
  }
  std::shared_ptr<const std::string> find(std::uint64_t id, std::size_t index) const {
    std::lock_guard lock(mutex_);
    for (const auto& [keptId, images] : kept_) {
      if (keptId == id && index < images.size()) return images[index];
    }
    return nullptr;
  }

 private:
  static constexpr std::size_t kKept = 12;
  mutable std::mutex mutex_;
  std::uint64_t last_ = 0;
  std::deque<std::pair<std::uint64_t, std::vector<std::shared_ptr<const std::string>>>> kept_;
};

// --- The drawing pool: a few threads for the server's whole life. -------------------------------

// Each thread keeps its own text state (about 1.5 MiB) and, while it draws, one bitmap (5 MiB for
// a large widget at scale 3): a fixed few bound the memory that drawing takes, however many
// answers are asked for at once, and the allocator keeps no more than their arenas.
class DrawingPool {
 public:
  explicit DrawingPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  // Drops what has not started and waits for what has.
  ~DrawingPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      tasks_.clear();
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  DrawingPool(const DrawingPool&) = delete;
  DrawingPool& operator=(const DrawingPool&) = delete;

  std::size_t size() const { return threads_.size(); }

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

  // Runs work(i) for every i in [0, count) on the calling thread and on whichever pool threads
  // are free, and returns when all are done. A pool thread may call it: it works on its own
  // items meanwhile, so it never waits on a thread that waits on it. The helpers go to the front
  // of the queue, so that answers already begun end before new ones begin.
  void forEach(std::size_t count, const std::function<void(std::size_t)>& work) {
    auto batch = std::make_shared<Batch>(count, work);
    const std::size_t helpers = std::min(count, threads_.size()) - (count > 0 ? 1 : 0);
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < helpers && !stopping_; ++i) {
        tasks_.emplace_front([batch] { batch->run(); });
      }
    }
    if (helpers > 0) ready_.notify_all();
    batch->run();
    std::unique_lock lock(batch->mutex);
    batch->done.wait(lock, [&] { return batch->finished == count; });
  }

 private:
  struct Batch {
    Batch(std::size_t n, const std::function<void(std::size_t)>& w) : count(n), work(w) {}
    void run() {
      for (std::size_t i = next++; i < count; i = next++) {
        work(i);
        std::lock_guard lock(mutex);
        if (++finished == count) done.notify_all();
      }
    }
    const std::size_t count;
    const std::function<void(std::size_t)>& work;  // lives until every item is finished
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable done;
    std::size_t finished = 0;
  };

  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Four threads draw the eighteen images of an answer in about a quarter of the time one takes,
// and hold at most about 26 MiB while they do.
std::size_t drawingThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

// --- The state answer. -------------------------------------------------------------------------

struct Controls {
  std::string now;     // local "YYYY-MM-DDTHH:MM[:SS]", or an exact ISO 8601 time
  std::string zone;    // IANA name
  std::string os;      // "18.0"
  std::string screen;  // "390x844"
};

struct Job {
  const tazu::StaticConfiguration* widget;
  platform::RenderRequest request;
};

struct JobResult {
  std::string png;
  std::optional<std::string> error;
  std::optional<std::string> url;
  std::optional<std::string> overflow;
  std::vector<std::string> warnings;
  platform::Size size;
};

constexpr platform::SystemVersion kVersions[] = {{18, 0}, {17, 0}, {16, 4}, {15, 2}};
constexpr std::string_view kZones[] = {
    "Asia/Ho_Chi_Minh", "Asia/Bangkok",       "Asia/Tokyo",        "Australia/Sydney",
    "Europe/London",    "Europe/Berlin",      "America/New_York",  "America/Sao_Paulo",
    "America/Santiago", "America/Los_Angeles", "Asia/Beirut",      "Pacific/Apia",
    "UTC"};

std::string localMinuteText(platform::Date at, const platform::TimeZone& zone) {
  using namespace std::chrono;
  const local_seconds local = zone.toLocal(at);
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss time{local - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
  return text;
}

std::vector<JobResult> renderAll(const std::vector<Job>& jobs, const tazu::TazuEntry& entry,
                                 DrawingPool& pool) {
  std::vector<JobResult> results(jobs.size());
  const platform::PangoTextMeasurer measurer;
  pool.forEach(jobs.size(), [&](std::size_t i) {
    JobResult& out = results[i];
    try {
      const auto rendered =
          platform::render(jobs[i].widget->configuration(), entry, jobs[i].request, measurer);
      if (const auto* error = std::get_if<platform::RenderError>(&rendered)) {
        out.error = error->message;
        return;
      }
      const auto& widget = std::get<platform::RenderedWidget>(rendered);
      out.url = widget.url;
      out.overflow = platform::overflowMessage(widget);
      out.warnings = widget.warnings;
      out.size = widget.size;
      auto image = platform::renderImage(widget, platform::ImageFormat::png);
      if (auto* bytes = std::get_if<std::string>(&image)) {
        out.png = std::move(*bytes);
      } else {
        out.error = std::get<platform::ImageError>(image).message;
      }
    } catch (const std::exception& error) {
      out.error = std::string("the drawing failed: ") + error.what();
    }
  });
  return results;
}

void writeFindings(json::Writer& w, const std::vector<tazu::DecodeFinding>& findings) {
  w.key("findings").beginArray();
  for (const auto& f : findings) {
    w.beginObject().field("pointer", f.pointer).field("rule", f.rule).field("message", f.message).endObject();
  }
  w.endArray();
}

void writeChoices(json::Writer& w) {
  w.key("choices").beginObject().key("os").beginArray();
  for (const auto& v : kVersions) w.value(v.text());
  w.endArray().key("screens").beginArray();
  for (const auto& s : platform::knownScreens()) w.value(s.text());
  w.endArray().key("zones").beginArray();
  for (const auto z : kZones) w.value(z);
  w.endArray().endObject();
}

std::string errorState(std::uint64_t changes, const std::string& message) {
  json::Writer w;
  w.beginObject().field("changes", changes).field("error", message);
  writeChoices(w);
  w.endObject();
  return std::move(w).str();
}

std::string buildState(const GlobalOptions& base, const Controls& controls, ImageCache& cache,
                       DrawingPool& pool, std::uint64_t changes) {
  GlobalOptions options = base;
  if (!controls.now.empty()) options.now = controls.now;
  if (!controls.zone.empty()) options.timeZone = controls.zone;
  platform::SystemVersion os{};
  if (!controls.os.empty()) {
    const auto parsed = platform::SystemVersion::parse(controls.os);
    if (!parsed) return errorState(changes, "not a system version: " + echo(controls.os));
    os = *parsed;
  }
  platform::Screen screen{};
  if (!controls.screen.empty()) {
    const auto parsed = platform::Screen::parse(controls.screen);
    if (!parsed) return errorState(changes, "not a known screen: " + echo(controls.screen));
    screen = *parsed;
  }
  std::optional<Session> session;
  try {
    session.emplace(openSession(options));
  } catch (const Failure& failure) {
    return errorState(changes, failure.what());
  }
  const platform::TimeZone zone = session->timeZone();
  const Answer answer = session->request(platform::TimelineRequest::timeline);
  const tazu::TazuEntry& entry = answer.entry;

  CheckReport report = readDeviceSnapshot(session->process());
  completeCheck(report, tazu::DateModel{entry.date, zone});

  const std::vector<tazu::StaticConfiguration> widgets = tazu::TazuWidgetBundle{}.body();
  std::vector<Job> jobs;
  for (const auto& widget : widgets) {
    for (const auto family : widget.configuration().supportedFamilies) {
      for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        jobs.push_back({&widget, {.family = family, .colorScheme = scheme, .systemVersion = os,
                                  .screen = screen, .pixelScale = 3, .timeZone = zone}});
      }
    }
  }
  std::vector<JobResult> results = renderAll(jobs, entry, pool);
  std::vector<std::shared_ptr<const std::string>> images;
  std::vector<bool> hasImage;
  for (auto& r : results) {
    hasImage.push_back(!r.png.empty());
    images.push_back(r.png.empty() ? nullptr : std::make_shared<const std::string>(std::move(r.png)));
  }
  const std::uint64_t generation = cache.store(std::move(images));

  json::Writer w;
  w.beginObject().field("changes", changes).key("error").null();
  w.key("controls").beginObject()
      .field("now", localMinuteText(entry.date, zone))
      .field("followsClock", !options.now.has_value())
      .field("timeZone", zone.name())
      .field("os", os.text())
      .field("screen", screen.text())
      .endObject();
  writeChoices(w);
  w.field("date", platform::formatISO8601(entry.date, zone));
  w.key("statusMessage");
  if (entry.statusMessage) {
    w.value(*entry.statusMessage);
  } else {
    w.null();
  }
  w.key("storage").beginObject().field("source", report.sourceLine).key("bytes");
  if (report.text || report.offset) {
    w.value(report.bytes);
  } else {
    w.null();
  }
  w.endObject();
  writeFindings(w, report.findings);

  w.key("widgets").beginArray();
  std::size_t index = 0;
  for (const auto& widget : widgets) {
    const auto& configuration = widget.configuration();
    w.beginObject()
        .field("kind", configuration.kind)
        .field("displayName", configuration.displayName)
        .field("description", configuration.description)
        .key("families").beginArray();
    for (const auto family : configuration.supportedFamilies) {
      w.beginObject().field("family", platform::name(family)).key("images").beginArray();
      for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        const JobResult& r = results[index];
        w.beginObject().field("scheme", platform::name(scheme));
        w.key("src");
        if (hasImage[index]) {
          w.value("/image/" + std::to_string(generation) + "/" + std::to_string(index) + ".png");
        } else {
          w.null();
        }
        w.key("width").value(r.size.width).key("height").value(r.size.height);
        w.key("url");
        if (r.url) {
          w.value(*r.url);
        } else {
          w.null();
        }
        w.key("overflow");
        if (r.overflow) {
          w.value(*r.overflow);
        } else {
          w.null();
        }
        w.key("warnings").beginArray();
        for (const auto& warning : r.warnings) w.value(warning);
        w.endArray().key("error");
        if (r.error) {
          w.value(*r.error);
        } else {
          w.null();
        }
        w.endObject();
        ++index;
      }
      w.endArray().endObject();
    }
    w.endArray().endObject();
  }
  w.endArray().endObject();
  return std::move(w).str();
}

// Answers to /api/state, each built on the drawing pool. Requests for the same controls at the
// same change count that come while one is being built share its answer.
class StateAnswers {
 public:
  StateAnswers(const GlobalOptions& global, ImageCache& images, DrawingPool& pool)
      : global_(global), images_(images), pool_(pool) {}

  void request(const Controls& controls, std::uint64_t changes, http::Reply reply) {
    const Key key{controls.now, controls.zone, controls.os, controls.screen, changes};
    {
      std::lock_guard lock(mutex_);
      auto [waiting, first] = waiting_.try_emplace(key);
      waiting->second.push_back(std::move(reply));
      if (!first) return;
    }
    pool_.post([this, key, controls, changes] {
      std::string body;
      try {
        body = buildState(global_, controls, images_, pool_, changes);
      } catch (const std::exception& error) {
        body = errorState(changes, std::string("the preview failed: ") + error.what());
      }
      const auto shared = std::make_shared<const std::string>(std::move(body));
      std::vector<http::Reply> replies;
      {
        std::lock_guard lock(mutex_);
        const auto waiting = waiting_.find(key);
        replies = std::move(waiting->second);
        waiting_.erase(waiting);
      }
      for (const auto& waiter : replies) waiter(http::Response::of("application/json; charset=utf-8", shared));
    });
  }

 private:
  using Key = std::tuple<std::string, std::string, std::string, std::string, std::uint64_t>;
  const GlobalOptions& global_;
  ImageCache& images_;
  DrawingPool& pool_;
  std::mutex mutex_;
  std::map<Key, std::vector<http::Reply>> waiting_;
};

// The folders whose changes can change what the page shows.
std::vector<FileWatch::Root> watchedRoots(const GlobalOptions& global) {
  std::vector<FileWatch::Root> roots;
  std::error_code ec;
  // Absolute and without a trailing "/", so that a root's parent and name are its own.
  const auto absolute = [&](const fs::path& p) {
    fs::path a = fs::absolute(p, ec);
    if (ec) a = p;
    a = a.lexically_normal();
    if (!a.has_filename() && a.has_relative_path()) a = a.parent_path();
    return a;
  };
  std::optional<fs::path> device;
  if (global.device) {
    device = absolute(*global.device);
  } else if (auto found = defaultDevice()) {
    device = absolute(*found);
  }
  // Deep enough for Containers/Shared/AppGroup/<id>/Library/Preferences and for
  // Containers/Bundle/Application/<id>/<app>/PlugIns/<appex>.
  if (device) roots.push_back({*device, 8, std::nullopt});
  if (global.bundle) roots.push_back({absolute(*global.bundle), 2, std::nullopt});
  if (global.snapshot) {
    const fs::path file = absolute(*global.snapshot);
    roots.push_back({file.parent_path(), 0, file.filename().string()});
  }
  return roots;
}

bool hostAllowed(std::string_view host, int port) {
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) return false;
  const std::string_view name = host.substr(0, colon);
  return name == "127.0.0.1" || name == "localhost";
}

// "/image/G/N.png": answer G's image N.
std::optional<std::pair<std::uint64_t, std::size_t>> parseImagePath(std::string_view path) {
  const auto number = [&](std::size_t maxDigits, auto& value) {
    const auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), value);
    const auto digits = static_cast<std::size_t>(end - path.data());
    if (error != std::errc() || digits == 0 || digits > maxDigits || path.front() == '+') return false;
    path.remove_prefix(digits);
    return true;
  };
  constexpr std::string_view prefix = "/image/";
  if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
  path.remove_prefix(prefix.size());
  std::uint64_t generation = 0;
  std::size_t index = 0;
  if (!number(19, generation) || path.substr(0, 1) != "/") return std::nullopt;
  path.remove_prefix(1);
  if (!number(9, index) || path != ".png") return std::nullopt;
  return std::pair{generation, index};
}

}  // namespace

struct PreviewServer::Impl {
  GlobalOptions global;
  http::Server http;
  Changes changes{http};
  ImageCache images;
  DrawingPool pool{drawingThreads()};
  StateAnswers states{global, images, pool};
  std::unique_ptr<FileWatch> watch;
  int port = 0;

  void routes() {
    http.filter([this](const http::Request& req) -> std::optional<http::Response> {
      // Only this machine's own names: a page elsewhere cannot reach in by renaming itself.
      if (!hostAllowed(req.header("host"), port)) return http::Response::text(403, "forbidden\n");
      return std::nullopt;
    });

    static const auto page = std::make_shared<const std::string>(previewPage);
    http.get("/", [](const http::Request&, const http::Reply& reply) {
      reply(http::Response::of("text/html; charset=utf-8", page));
    });

    http.get("/api/state", [this](const http::Request& req, http::Reply reply) {
      const Controls controls{req.param("now"), req.param("tz"), req.param("os"), req.param("screen")};
      states.request(controls, changes.count(), std::move(reply));
    });

    http.get("/api/events", [this](const http::Request&, const http::Reply& reply) { changes.openStream(reply); });

    http.getUnder("/image/", [this](const http::Request& req, const http::Reply& reply) {
      const auto which = parseImagePath(req.path);
      auto image = which ? images.find(which->first, which->second) : nullptr;
      if (!image) return reply(http::Response::text(404, "no such image (the preview has moved on)\n"));
      reply(http::Response::of("image/png", std::move(image)));
    });
  }
};

PreviewServer::PreviewServer(GlobalOptions global) : impl_(std::make_unique<Impl>()) {
  impl_->global = std::move(global);
}

PreviewServer::~PreviewServer() {
  if (impl_) stop();
}

int PreviewServer::bind(int port) {
  openSession(impl_->global);  // a bad global option is a usage error now, not a page error
  impl_->routes();
  const auto bound = impl_->http.bind(port);
  if (!bound) {
    const std::string where = port == 0 ? "127.0.0.1" : "127.0.0.1:" + std::to_string(port);
    throw Failure(exitFailure, "cannot listen on " + where + ": " + systemReason(errno));
  }
  impl_->port = *bound;
  impl_->watch = std::make_unique<FileWatch>(watchedRoots(impl_->global),
                                             [impl = impl_.get()] { impl->changes.bump(); });
  return impl_->port;
}

void PreviewServer::run() { impl_->http.run(); }

void PreviewServer::stop() { impl_->http.stop(); }

}  // namespace app
