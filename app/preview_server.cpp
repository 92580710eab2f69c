// The live preview server: routes, the state answer, rendering, the image cache and the watch.
#include "app/preview_server.h"

#include <httplib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/doctor.h"
#include "app/errors.h"
#include "app/json.h"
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

// --- Changes: a count that goes up when a watched file changes, and waiters on it. ----------

class Changes {
 public:
  std::uint64_t count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  void bump() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }
  bool stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
  }
  // Waits up to `timeout` for the count to differ from `seen`; the count, or none on stop.
  std::optional<std::uint64_t> waitPast(std::uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return stopping_ || count_ != seen; });
    if (stopping_) return std::nullopt;
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
  bool stopping_ = false;
};

// --- The watch: inotify over folders, told apart by root. --------------------------------------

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
    for (std::size_t i = 0; i < roots_.size(); ++i) watchTree(roots_[i].folder, i, 0);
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
  struct Watched {
    fs::path folder;
    std::size_t root;
    int depth;
  };
  static constexpr std::size_t kMaxWatches = 4096;
  static constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                         IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                         IN_EXCL_UNLINK;

  std::vector<Root> roots_;
  std::function<void()> onChange_;
  int fd_ = -1;
  int wake_ = -1;
  std::map<int, Watched> watches_;  // only touched by the constructor, then the loop
  std::thread thread_;

  void watchTree(const fs::path& folder, std::size_t root, int depth) {
    if (watches_.size() >= kMaxWatches) return;
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
    if (wd < 0) return;
    watches_[wd] = {folder, root, depth};
    if (depth >= roots_[root].maxDepth) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (it->is_directory(kind) && !it->is_symlink(kind)) watchTree(it->path(), root, depth + 1);
    }
  }

  // Reads what is queued; whether any of it is a change worth telling.
  bool drain() {
    alignas(inotify_event) char buffer[16384];
    bool relevant = false;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const auto found = watches_.find(event->wd);
        if (found == watches_.end()) continue;
        if (event->mask & IN_IGNORED) {
          watches_.erase(found);
          continue;
        }
        const Watched watched = found->second;
        const Root& root = roots_[watched.root];
        const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view{};
        if (root.onlyName && !name.empty() && name != *root.onlyName) continue;
        relevant = true;
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
            watched.depth < root.maxDepth) {
          watchTree(watched.folder / name, watched.root, watched.depth + 1);
        }
      }
    }
    return relevant;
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
      onChange_();
    }
  }
};

// --- Images of recent answers. -----------------------------------------------------------------

class ImageCache {
 public:
  std::uint64_t store(std::vector<std::string> images) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++last_;
    kept_.emplace_back(id, std::move(images));
    while (kept_.size() > kKept) kept_.pop_front();
    return id;
  }
  std::optional<std::string> find(std::uint64_t id, std::size_t index) const {
    std::lock_guard lock(mutex_);
    for (const auto& [keptId, images] : kept_) {
      if (keptId == id && index < images.size() && !images[index].empty()) return images[index];
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kKept = 12;
  mutable std::mutex mutex_;
  std::uint64_t last_ = 0;
  std::deque<std::pair<std::uint64_t, std::vector<std::string>>> kept_;
};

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

std::vector<JobResult> renderAll(const std::vector<Job>& jobs, const tazu::TazuEntry& entry) {
  std::vector<JobResult> results(jobs.size());
  const platform::PangoTextMeasurer measurer;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      JobResult& out = results[i];
      const auto rendered =
          platform::render(jobs[i].widget->configuration(), entry, jobs[i].request, measurer);
      if (const auto* error = std::get_if<platform::RenderError>(&rendered)) {
        out.error = error->message;
        continue;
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
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(jobs.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& thread : pool) thread.join();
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
                       std::uint64_t changes) {
  GlobalOptions options = base;
  if (!controls.now.empty()) options.now = controls.now;
  if (!controls.zone.empty()) options.timeZone = controls.zone;
  platform::SystemVersion os{};
  if (!controls.os.empty()) {
    const auto parsed = platform::SystemVersion::parse(controls.os);
    if (!parsed) return errorState(changes, "not a system version: " + controls.os);
    os = *parsed;
  }
  platform::Screen screen{};
  if (!controls.screen.empty()) {
    const auto parsed = platform::Screen::parse(controls.screen);
    if (!parsed) return errorState(changes, "not a known screen: " + controls.screen);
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
  std::vector<JobResult> results = renderAll(jobs, entry);
  std::vector<std::string> images;
  images.reserve(results.size());
  for (auto& r : results) images.push_back(std::move(r.png));
  std::vector<bool> hasImage;
  for (const auto& image : images) hasImage.push_back(!image.empty());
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

// The folders whose changes can change what the page shows.
std::vector<FileWatch::Root> watchedRoots(const GlobalOptions& global) {
  std::vector<FileWatch::Root> roots;
  std::error_code ec;
  const auto absolute = [&](const fs::path& p) {
    auto a = fs::absolute(p, ec);
    return ec ? p : a;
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

bool hostAllowed(const std::string& host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

}  // namespace

struct PreviewServer::Impl {
  GlobalOptions global;
  httplib::Server server;
  Changes changes;
  ImageCache images;
  std::unique_ptr<FileWatch> watch;
  int port = 0;

  void routes() {
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // The library's default also sets SO_REUSEPORT, which lets a second server share a port
    // that is in use; one owner only.
    server.set_socket_options([](int socket) {
      const int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_keep_alive_timeout(2);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // Only this machine's own names: a page elsewhere cannot reach in by renaming itself.
      if (!hostAllowed(req.get_header_value("Host"), port)) {
        res.status = 403;
        res.set_content("forbidden\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Content-Type-Options", "nosniff");
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.body.empty()) res.set_content("not found\n", "text/plain; charset=utf-8");
    });

    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(previewPage), "text/html; charset=utf-8");
    });

    server.Get("/api/state", [this](const httplib::Request& req, httplib::Response& res) {
      const Controls controls{req.get_param_value("now"), req.get_param_value("tz"),
                              req.get_param_value("os"), req.get_param_value("screen")};
      std::string body;
      try {
        body = buildState(global, controls, images, changes.count());
      } catch (const std::exception& error) {
        body = errorState(changes.count(), std::string("the preview failed: ") + error.what());
      }
      res.set_content(body, "application/json; charset=utf-8");
    });

    server.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "text/event-stream",
          [this, seen = std::optional<std::uint64_t>()](std::size_t, httplib::DataSink& sink) mutable {
            std::string message;
            if (!seen) {
              seen = changes.count();
              message = "retry: 1000\nevent: hello\ndata: " + std::to_string(*seen) + "\n\n";
            } else {
              const auto now = changes.waitPast(*seen, std::chrono::seconds(10));
              if (!now) return false;
              if (*now == *seen) {
                message = ": still here\n\n";
              } else {
                seen = now;
                message = "event: change\ndata: " + std::to_string(*now) + "\n\n";
              }
            }
            return sink.write(message.data(), message.size());
          });
    });

    server.Get(R"(/image/(\d{1,19})/(\d{1,9})\.png)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 const auto image = images.find(std::stoull(req.matches[1].str()),
                                                std::stoul(req.matches[2].str()));
                 if (!image) {
                   res.status = 404;
                   res.set_content("no such image (the preview has moved on)\n", "text/plain; charset=utf-8");
                   return;
                 }
                 res.set_content(*image, "image/png");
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
  const std::string host = "127.0.0.1";
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port(host);
    if (impl_->port <= 0) throw Failure(exitFailure, "cannot listen on 127.0.0.1: " + systemReason(errno));
  } else {
    if (!impl_->server.bind_to_port(host, port)) {
      throw Failure(exitFailure, "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + systemReason(errno));
    }
    impl_->port = port;
  }
  impl_->watch = std::make_unique<FileWatch>(watchedRoots(impl_->global),
                                             [impl = impl_.get()] { impl->changes.bump(); });
  return impl_->port;
}

void PreviewServer::run() { impl_->server.listen_after_bind(); }

void PreviewServer::stop() {
  impl_->changes.stop();
  impl_->server.stop();
}

}  // namespace app
