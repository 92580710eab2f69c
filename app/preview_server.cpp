// The live preview server: routes, the state answer, its drawing pool, the views it keeps for
// their images and trees, and the watch.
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
#include "platform/drawing/pango_text.h"
#include "platform/drawing/render.h"
#include "platform/views/environment.h"
#include "platform/views/widget_host.h"
#include "shell/widget_bundle.h"
#include "storage/snapshot_loader.h"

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
    reply(http::Response::eventStream("retry: 1000\nevent: hello\ndata: " + std::to_string(count_) +
                                      "\n\n"));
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
    int maxDepth = 0;                     // 0: the folder alone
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
                                         IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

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
    if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) &&
        role.depth < root.maxDepth) {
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
        const std::string_view name =
            event->len > 0 ? std::string_view(event->name) : std::string_view{};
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

// --- The drawing pool: a few threads for the server's whole life. -------------------------------

// Each thread keeps its own text state (about 1.5 MiB) and, while it draws, one bitmap (5 MiB for
// a large widget at scale 3): a fixed few bound the memory that drawing takes, however many
// answers are asked for at once, and the allocator keeps no more than their arenas.
class DrawingPool {
 public:
  // Each thread runs `warmUp` first, and the pool is made once every one has.
  DrawingPool(std::size_t threads, const std::function<void()>& warmUp) {
    std::size_t warm = 0;
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this, &warmUp, &warm] {
        warmUp();
        {
          std::lock_guard lock(mutex_);
          ++warm;
        }
        ready_.notify_all();
        work();
      });
    }
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return warm == threads_.size(); });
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

// Makes the thread's text state and loads the stand-in font in its three weights before the
// first answer, both for plain texts and through Pango (a text in brackets is not plain): Pango
// is opened then, and starts short-lived threads of its own to match each new font, so that
// they come and go while the server starts, not while it serves.
void warmUpText() {
  const platform::PangoTextMeasurer measurer;
  for (const auto weight : {platform::FontWeight::regular, platform::FontWeight::semibold,
                            platform::FontWeight::bold}) {
    measurer.measure("Lịch hạn hồ sơ", {13, weight}, std::nullopt, 1, 3);
    measurer.measure("Lịch hạn (hồ sơ)", {13, weight}, std::nullopt, 1, 3);
  }
}

// --- Views: what one state answer laid out, kept for its images and trees. ---------------------

// One image of a view: its widget laid out when the answer was made, drawn when first asked for.
// Once drawn, the image and the tree's JSON are kept in place of the laid-out widget, which
// takes about four times the room of its JSON.
struct Slot {
  std::string kind;
  platform::WidgetFamily family = platform::WidgetFamily::systemSmall;
  platform::ColorScheme scheme = platform::ColorScheme::light;
  std::optional<std::string> error;  // why it could not be laid out: no image (set before sharing)
  // Under the view's lock: the laid-out widget until it is drawn; then the image (or why there
  // is none) and the tree, which are only read from then on. While it is drawn, the answers
  // waiting for it.
  std::shared_ptr<const platform::RenderedWidget> laidOut;
  std::shared_ptr<const std::string> png;
  std::shared_ptr<const std::string> tree;
  std::optional<std::string> drawError;
  bool drawing = false;
  std::vector<http::Reply> waiting;

  bool drawable() const { return !error; }

  // "KIND-FAMILY-SCHEME.png", as `render` names its files.
  std::string fileName() const {
    return kind + "-" + std::string(platform::name(family)) + "-" +
           std::string(platform::name(scheme)) + ".png";
  }
};

struct View {
  std::uint64_t id = 0;
  std::vector<Slot> slots;
  std::mutex mutex;  // over the slots' drawings
};

// The views of the last few answers; an image or a tree of an older one is gone.
class Views {
 public:
  std::shared_ptr<View> keep(std::vector<Slot> slots) {
    auto view = std::make_shared<View>();
    view->slots = std::move(slots);
    std::lock_guard lock(mutex_);
    view->id = ++last_;
    kept_.push_back(view);
    while (kept_.size() > kKept) kept_.pop_front();
    return view;
  }
  std::shared_ptr<View> find(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    for (const auto& view : kept_) {
      if (view->id == id) return view;
    }
    return nullptr;
  }

 private:
  static constexpr std::size_t kKept = 12;
  mutable std::mutex mutex_;
  std::uint64_t last_ = 0;
  std::deque<std::shared_ptr<View>> kept_;
};

// The answer for a drawn slot: the image under the name `render` gives it, or why there is none.
http::Response imageResponse(const Slot& slot) {
  if (!slot.png)
    return http::Response::text(
        500, "the image could not be drawn: " + slot.drawError.value_or("") + "\n");
  http::Response response = http::Response::of("image/png", slot.png);
  response.headers.emplace_back("Content-Disposition",
                                "inline; filename=\"" + slot.fileName() + "\"");
  return response;
}

void draw(View& view, std::size_t index) {
  Slot& slot = view.slots[index];
  std::shared_ptr<const platform::RenderedWidget> widget;
  {
    std::lock_guard lock(view.mutex);
    widget = slot.laidOut;
  }
  std::shared_ptr<const std::string> png;
  std::shared_ptr<const std::string> tree;
  std::optional<std::string> error;
  try {
    auto image = platform::renderImage(*widget, platform::ImageFormat::png);
    if (auto* bytes = std::get_if<std::string>(&image)) {
      png = std::make_shared<const std::string>(std::move(*bytes));
    } else {
      error = std::get<platform::ImageError>(image).message;
    }
    tree = std::make_shared<const std::string>(platform::treeJson(*widget));
  } catch (const std::exception& failure) {
    if (!error) error = std::string("the drawing failed: ") + failure.what();
  }
  std::vector<http::Reply> waiting;
  {
    std::lock_guard lock(view.mutex);
    slot.png = std::move(png);
    slot.drawError = std::move(error);
    if (tree) {
      slot.tree = std::move(tree);
      slot.laidOut.reset();
    }
    slot.drawing = false;
    waiting = std::exchange(slot.waiting, {});
  }
  const http::Response response = imageResponse(slot);
  for (const auto& reply : waiting) reply(response);
}

// Answers with image `index` of `view`, drawing it on the pool when it has not been: requests
// that come while it is drawn wait for that one drawing, later ones take the image kept.
void answerImage(const std::shared_ptr<View>& view, std::size_t index, DrawingPool& pool,
                 http::Reply reply) {
  Slot& slot = view->slots[index];
  {
    std::lock_guard lock(view->mutex);
    if (!slot.png && !slot.drawError) {
      slot.waiting.push_back(std::move(reply));
      if (!slot.drawing) {
        slot.drawing = true;
        pool.post([view, index] { draw(*view, index); });
      }
      return;
    }
  }
  reply(imageResponse(slot));
}

// Answers with the view tree of `view`'s slot `index`: kept once the image is drawn, else made
// from the laid-out widget on the pool.
void answerTree(const std::shared_ptr<View>& view, std::size_t index, DrawingPool& pool,
                http::Reply reply) {
  std::shared_ptr<const std::string> tree;
  std::shared_ptr<const platform::RenderedWidget> widget;
  {
    std::lock_guard lock(view->mutex);
    tree = view->slots[index].tree;
    widget = view->slots[index].laidOut;
  }
  const auto json = [](std::shared_ptr<const std::string> text) {
    return http::Response::of("application/json; charset=utf-8", std::move(text));
  };
  if (tree) return reply(json(std::move(tree)));
  pool.post([widget = std::move(widget), reply = std::move(reply), json] {
    reply(json(std::make_shared<const std::string>(platform::treeJson(*widget))));
  });
}

// --- The state answer. -------------------------------------------------------------------------

struct Controls {
  std::string now;     // local "YYYY-MM-DDTHH:MM[:SS]", or an exact ISO 8601 time
  std::string zone;    // IANA name
  std::string os;      // "18.0"
  std::string screen;  // "390x844"
  // The page's edited text in place of the container's file; null: the device's own storage.
  std::shared_ptr<const std::string> draft;
};

constexpr platform::SystemVersion kVersions[] = {{18, 0}, {17, 0}, {16, 4}, {15, 2}};
constexpr std::string_view kZones[] = {"Asia/Ho_Chi_Minh",
                                       "Asia/Bangkok",
                                       "Asia/Tokyo",
                                       "Australia/Sydney",
                                       "Europe/London",
                                       "Europe/Berlin",
                                       "America/New_York",
                                       "America/Sao_Paulo",
                                       "America/Santiago",
                                       "America/Los_Angeles",
                                       "Asia/Beirut",
                                       "Pacific/Apia",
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

// Every widget of the bundle in every family it offers, light and dark, laid out on the pool for
// `entry`; drawn later, image by image (answerImage).
std::vector<Slot> layOut(const std::vector<tazu::StaticConfiguration>& widgets,
                         const tazu::TazuEntry& entry, const platform::RenderRequest& base,
                         DrawingPool& pool) {
  std::vector<Slot> slots;
  std::vector<std::pair<const tazu::StaticConfiguration*, platform::RenderRequest>> jobs;
  for (const auto& widget : widgets) {
    for (const auto family : widget.configuration().supportedFamilies) {
      for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        Slot slot;
        slot.kind = widget.configuration().kind;
        slot.family = family;
        slot.scheme = scheme;
        slots.push_back(std::move(slot));
        platform::RenderRequest request = base;
        request.family = family;
        request.colorScheme = scheme;
        jobs.emplace_back(&widget, request);
      }
    }
  }
  const platform::PangoTextMeasurer measurer;
  pool.forEach(jobs.size(), [&](std::size_t i) {
    Slot& slot = slots[i];
    try {
      auto laidOut =
          platform::render(jobs[i].first->configuration(), entry, jobs[i].second, measurer);
      if (auto* widget = std::get_if<platform::RenderedWidget>(&laidOut)) {
        slot.laidOut = std::make_shared<const platform::RenderedWidget>(std::move(*widget));
      } else {
        slot.error = std::get<platform::RenderError>(laidOut).message;
      }
    } catch (const std::exception& error) {
      slot.error = std::string("the layout failed: ") + error.what();
    }
  });
  return slots;
}

void writeFindings(json::Writer& w, const tazu::FindingList& findings) {
  w.key("findings").beginArray();
  for (const auto f : findings) {
    w.beginObject()
        .field("pointer", f.pointer)
        .field("rule", f.rule)
        .field("message", f.message)
        .endObject();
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
  w.key("limits").beginObject().field("snapshotBytes", tazu::maxSnapshotBytes).endObject();
}

void writeOptional(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value) {
    w.value(*value);
  } else {
    w.null();
  }
}

std::string errorState(std::uint64_t changes, const std::string& message) {
  json::Writer w;
  w.beginObject().field("changes", changes).field("error", message);
  writeChoices(w);
  w.endObject();
  return std::move(w).str();
}

std::string buildState(const GlobalOptions& base, const Controls& controls, Views& views,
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
    session.emplace(controls.draft ? openSession(options, Warnings::printOnce, controls.draft)
                                   : openSession(options));
  } catch (const Failure& failure) {
    return errorState(changes, failure.what());
  }
  const platform::TimeZone zone = session->timeZone();
  const Answer answer = session->request(platform::TimelineRequest::timeline);
  const tazu::TazuEntry& entry = answer.entry;

  CheckReport report = readDeviceSnapshot(session->process());
  if (controls.draft)
    report.sourceLine =
        "the text in the page, in place of the container's file (nothing is written)";
  completeCheck(report, tazu::DateModel{entry.date, zone});

  const std::vector<tazu::StaticConfiguration> widgets = tazu::TazuWidgetBundle{}.body();
  std::vector<Slot> slots =
      layOut(widgets, entry,
             {.systemVersion = os, .screen = screen, .pixelScale = 3, .timeZone = zone}, pool);
  // What this answer tells of each image, read while the view may already be drawn from.
  std::vector<std::shared_ptr<const platform::RenderedWidget>> laidOut;
  std::vector<std::string> fileNames;
  for (const Slot& slot : slots) {
    laidOut.push_back(slot.laidOut);
    fileNames.push_back(slot.fileName());
  }
  std::vector<std::optional<std::string>> errors;
  for (const Slot& slot : slots) errors.push_back(slot.error);
  const std::uint64_t id = views.keep(std::move(slots))->id;

  json::Writer w;
  w.beginObject().field("changes", changes).key("error").null();
  w.key("controls")
      .beginObject()
      .field("now", localMinuteText(entry.date, zone))
      .field("followsClock", !options.now.has_value())
      .field("timeZone", zone.name())
      .field("os", os.text())
      .field("screen", screen.text())
      .endObject();
  writeChoices(w);
  w.field("date", platform::formatISO8601(entry.date, zone));
  writeOptional(w, "statusMessage", entry.statusMessage);
  writeOptional(w, "reloadDate",
                answer.reloadDate ? std::optional(platform::formatISO8601(*answer.reloadDate, zone))
                                  : std::nullopt);
  w.field("draft", controls.draft != nullptr);
  w.key("storage").beginObject().field("source", report.sourceLine).key("bytes");
  if (report.text || report.offset) {
    w.value(report.bytes);
  } else {
    w.null();
  }
  w.endObject();
  writeFindings(w, report.findings);

  const std::string at = std::to_string(id) + "/";
  w.key("widgets").beginArray();
  std::size_t index = 0;
  for (const auto& widget : widgets) {
    const auto& configuration = widget.configuration();
    w.beginObject()
        .field("kind", configuration.kind)
        .field("displayName", configuration.displayName)
        .field("description", configuration.description)
        .key("families")
        .beginArray();
    for (const auto family : configuration.supportedFamilies) {
      w.beginObject().field("family", platform::name(family)).key("images").beginArray();
      for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        const platform::RenderedWidget* shown = laidOut[index].get();
        const platform::Size size =
            shown ? shown->size : platform::widgetSize(family, screen).value_or(platform::Size{});
        w.beginObject().field("scheme", platform::name(scheme));
        writeOptional(
            w, "src",
            shown ? std::optional("/image/" + at + std::to_string(index) + ".png") : std::nullopt);
        writeOptional(
            w, "tree",
            shown ? std::optional("/api/tree/" + at + std::to_string(index)) : std::nullopt);
        w.field("fileName", fileNames[index]);
        w.key("width").value(size.width).key("height").value(size.height);
        writeOptional(w, "url", shown ? shown->url : std::nullopt);
        writeOptional(w, "overflow", shown ? platform::overflowMessage(*shown) : std::nullopt);
        w.key("warnings").beginArray();
        if (shown) {
          for (const auto& warning : shown->warnings) w.value(warning);
        }
        w.endArray();
        writeOptional(w, "error", errors[index]);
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

// Answers to /api/state, each built on the drawing pool. Requests for the same controls (and
// the same edited text) at the same change count that come while one is being built share it.
class StateAnswers {
 public:
  StateAnswers(const GlobalOptions& global, Views& views, DrawingPool& pool)
      : global_(global), views_(views), pool_(pool) {}

  void request(const Controls& controls, std::uint64_t changes, http::Reply reply) {
    const Key key{controls.now,
                  controls.zone,
                  controls.os,
                  controls.screen,
                  changes,
                  controls.draft != nullptr,
                  controls.draft ? *controls.draft : std::string()};
    {
      std::lock_guard lock(mutex_);
      auto [waiting, first] = waiting_.try_emplace(key);
      waiting->second.push_back(std::move(reply));
      if (!first) return;
    }
    pool_.post([this, key, controls, changes] {
      std::string body;
      try {
        body = buildState(global_, controls, views_, pool_, changes);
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
      for (const auto& waiter : replies)
        waiter(http::Response::of("application/json; charset=utf-8", shared));
    });
  }

 private:
  using Key = std::tuple<std::string, std::string, std::string, std::string, std::uint64_t, bool,
                         std::string>;
  const GlobalOptions& global_;
  Views& views_;
  DrawingPool& pool_;
  std::mutex mutex_;
  std::map<Key, std::vector<http::Reply>> waiting_;
};

// The text the device's loader would decode, for the page's editor to start from:
// {"source": LINE, "text": TEXT|null}, or {"error": LINE}.
std::string deviceSnapshot(const GlobalOptions& global) {
  json::Writer w;
  w.beginObject();
  try {
    const Session session = openSession(global);
    CheckReport report = readDeviceSnapshot(session.process());
    w.field("source", report.sourceLine);
    writeOptional(w, "text", report.text);
  } catch (const Failure& failure) {
    w.field("error", failure.what());
  }
  w.endObject();
  return std::move(w).str();
}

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

// "127.0.0.1:PORT" or "localhost:PORT": this machine's own names for the server.
bool hostAllowed(std::string_view host, int port) {
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port))
    return false;
  const std::string_view name = host.substr(0, colon);
  return name == "127.0.0.1" || name == "localhost";
}

// A POST from a page: browsers name the page's origin, which must be this server's own. (A page
// elsewhere could not read the answer, but it could keep the drawing pool busy.)
bool originAllowed(std::string_view origin, int port) {
  constexpr std::string_view scheme = "http://";
  if (origin.empty()) return true;  // not from a browser's page
  return origin.substr(0, scheme.size()) == scheme &&
         hostAllowed(origin.substr(scheme.size()), port);
}

// "PREFIX" G "/" N SUFFIX: view G's slot N.
std::optional<std::pair<std::uint64_t, std::size_t>> parseSlotPath(std::string_view path,
                                                                   std::string_view prefix,
                                                                   std::string_view suffix) {
  const auto number = [&](std::size_t maxDigits, auto& value) {
    const auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), value);
    const auto digits = static_cast<std::size_t>(end - path.data());
    if (error != std::errc() || digits == 0 || digits > maxDigits || path.front() == '+')
      return false;
    path.remove_prefix(digits);
    return true;
  };
  if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
  path.remove_prefix(prefix.size());
  std::uint64_t view = 0;
  std::size_t index = 0;
  if (!number(19, view) || path.substr(0, 1) != "/") return std::nullopt;
  path.remove_prefix(1);
  if (!number(9, index) || path != suffix) return std::nullopt;
  return std::pair{view, index};
}

}  // namespace

struct PreviewServer::Impl {
  GlobalOptions global;
  http::Server http;
  Changes changes{http};
  Views views;
  DrawingPool pool{drawingThreads(), warmUpText};
  StateAnswers states{global, views, pool};
  std::unique_ptr<FileWatch> watch;
  int port = 0;

  // View G's slot N named by `path`, when it is still kept and was laid out.
  std::pair<std::shared_ptr<View>, std::size_t> slotAt(std::string_view path,
                                                       std::string_view prefix,
                                                       std::string_view suffix) const {
    const auto which = parseSlotPath(path, prefix, suffix);
    auto view = which ? views.find(which->first) : nullptr;
    if (!view || which->second >= view->slots.size() || !view->slots[which->second].drawable())
      return {nullptr, 0};
    return {std::move(view), which->second};
  }

  void routes() {
    http.filter([this](const http::Request& req) -> std::optional<http::Response> {
      // Only this machine's own names: a page elsewhere cannot reach in by renaming itself.
      if (!hostAllowed(req.header("host"), port)) return http::Response::text(403, "forbidden\n");
      if (req.method == "POST" && !originAllowed(req.header("origin"), port)) {
        return http::Response::text(403, "forbidden\n");
      }
      return std::nullopt;
    });

    static const auto page = std::make_shared<const std::string>(previewPage);
    http.get("/", [](const http::Request&, const http::Reply& reply) {
      reply(http::Response::of("text/html; charset=utf-8", page));
    });

    const auto controls = [](const http::Request& req) {
      return Controls{req.param("now"), req.param("tz"), req.param("os"), req.param("screen"),
                      nullptr};
    };
    http.get("/api/state", [this, controls](const http::Request& req, http::Reply reply) {
      states.request(controls(req), changes.count(), std::move(reply));
    });
    // The same, with the body as the container's file: the page's editor. It is held in memory
    // for the answer only.
    http.post("/api/state", tazu::maxSnapshotBytes,
              [this, controls](const http::Request& req, http::Reply reply) {
                Controls asked = controls(req);
                asked.draft = std::make_shared<const std::string>(req.body);
                states.request(asked, changes.count(), std::move(reply));
              });

    http.get("/api/snapshot", [this](const http::Request&, http::Reply reply) {
      pool.post([this, reply = std::move(reply)] {
        reply(http::Response::of("application/json; charset=utf-8",
                                 std::make_shared<const std::string>(deviceSnapshot(global))));
      });
    });

    http.get("/api/events",
             [this](const http::Request&, const http::Reply& reply) { changes.openStream(reply); });

    http.getUnder("/image/", [this](const http::Request& req, http::Reply reply) {
      auto [view, index] = slotAt(req.path, "/image/", ".png");
      if (!view)
        return reply(http::Response::text(404, "no such image (the preview has moved on)\n"));
      answerImage(view, index, pool, std::move(reply));
    });

    http.getUnder("/api/tree/", [this](const http::Request& req, http::Reply reply) {
      auto [view, index] = slotAt(req.path, "/api/tree/", "");
      if (!view)
        return reply(http::Response::text(404, "no such view tree (the preview has moved on)\n"));
      answerTree(view, index, pool, std::move(reply));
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
