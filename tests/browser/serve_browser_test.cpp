// `tazu-widgets serve` in a real browser: headless Chromium, driven over its DevTools pipe, loads
// the page on a copy of the example device, checks that every widget image is there and decodes,
// rewrites the snapshot and watches the page follow, and keeps screenshots in the build tree
// (tests/browser-artefacts/). Skipped when Chromium is not installed.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/device.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kNow = "2025-03-05T09:41";

// How soon the page must follow a change: a second and some room for a loaded machine; under
// the sanitizers, rendering the eighteen images alone takes several times as long.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kFollowWithin = std::chrono::milliseconds(10000);
#else
constexpr auto kFollowWithin = std::chrono::milliseconds(2000);
#endif

std::optional<fs::path> findChromium() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const fs::path dir(std::string(dirs.substr(0, colon)));
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path candidate = dir / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return std::nullopt;
}

fs::path artefactDir() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path dir = (ec ? fs::current_path() : self.parent_path()) / "browser-artefacts";
  fs::create_directories(dir);
  return dir;
}

// The DevTools protocol over --remote-debugging-pipe: JSON messages ended by NUL, commands on
// the browser's fd 3, answers and events on its fd 4.
class DevTools {
 public:
  DevTools(int toBrowser, int fromBrowser) : out_(toBrowser), in_(fromBrowser) {}

  // Sends a command and waits for its answer; the answer's "result" as JSON text.
  std::string call(const std::string& method, const std::string& params = "{}",
                   const std::string& session = "", std::chrono::milliseconds timeout = 15s) {
    const int id = ++lastId_;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
    if (!session.empty()) message += ",\"sessionId\":\"" + session + "\"";
    message += "}";
    message.push_back('\0');
    for (std::size_t done = 0; done < message.size();) {
      const ssize_t n = ::write(out_, message.data() + done, message.size() - done);
      if (n <= 0) throw std::runtime_error("the browser closed its pipe");
      done += static_cast<std::size_t>(n);
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const std::string answer = next(deadline);
      simdjson::dom::element doc = parser_.parse(answer);
      int64_t answerId = 0;
      if (doc["id"].get(answerId) != simdjson::SUCCESS || answerId != id) continue;  // an event
      simdjson::dom::element error;
      if (doc["error"].get(error) == simdjson::SUCCESS) {
        throw std::runtime_error(method + " failed: " + simdjson::to_string(error));
      }
      return simdjson::to_string(doc["result"]);
    }
  }

  // Evaluates a script expression in the page (awaiting a promise) and gives its value as JSON.
  std::string evaluate(const std::string& session, const std::string& expression) {
    std::string params = "{\"expression\":" + quote(expression) +
                         ",\"returnByValue\":true,\"awaitPromise\":true}";
    const std::string result = call("Runtime.evaluate", params, session);
    simdjson::dom::element doc = parser_.parse(result);
    simdjson::dom::element exception;
    if (doc["exceptionDetails"].get(exception) == simdjson::SUCCESS) {
      throw std::runtime_error("script failed: " + simdjson::to_string(exception));
    }
    simdjson::dom::element value;
    if (doc["result"]["value"].get(value) != simdjson::SUCCESS) return "null";
    return simdjson::to_string(value);
  }

  // Waits until the expression is true in the page; how long that took, or none.
  std::optional<std::chrono::milliseconds> waitFor(const std::string& session, const std::string& expression,
                                                   std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    while (Clock::now() - start < timeout) {
      if (evaluate(session, expression) == "true") {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      }
      std::this_thread::sleep_for(25ms);
    }
    return std::nullopt;
  }

  static std::string quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        default: out.push_back(c);
      }
    }
    return out + "\"";
  }

  simdjson::dom::parser& parser() { return parser_; }

 private:
  std::string next(Clock::time_point deadline) {
    for (;;) {
      const auto end = buffer_.find('\0');
      if (end != std::string::npos) {
        std::string message = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return message;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) throw std::runtime_error("the browser did not answer in time");
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(in_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the browser closed its pipe");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  int out_;
  int in_;
  int lastId_ = 0;
  std::string buffer_;
  simdjson::dom::parser parser_;
};

// The text a JSON string literal holds.
std::string unquote(const std::string& literal) {
  simdjson::dom::parser parser;
  return std::string(parser.parse(literal).get_string().value());
}

std::string base64Decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFFu));
    }
  }
  return out;
}

// Saves a full-page screenshot; its size in bytes.
std::size_t screenshot(DevTools& devtools, const std::string& session, const fs::path& file) {
  const std::string size = devtools.evaluate(
      session, "JSON.stringify([document.documentElement.scrollWidth, document.documentElement.scrollHeight])");
  simdjson::dom::element dims = devtools.parser().parse(unquote(size));
  const int64_t width = dims.at(0).get_int64().value();
  const int64_t height = dims.at(1).get_int64().value();
  const std::string result = devtools.call(
      "Page.captureScreenshot",
      "{\"format\":\"png\",\"captureBeyondViewport\":true,\"clip\":{\"x\":0,\"y\":0,\"width\":" +
          std::to_string(width) + ",\"height\":" + std::to_string(height) + ",\"scale\":1}}",
      session, 30s);
  const std::string png =
      base64Decode(devtools.parser().parse(result)["data"].get_string().value());
  std::ofstream(file, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
  return png.size();
}

// The widget images the page shows, each as "kind/family/scheme naturalWidth×naturalHeight",
// after every one of them has been decoded.
const char* kDecodedImages = R"js(
  (async () => {
    const images = [...document.querySelectorAll("img.widget")];
    await Promise.all(images.map((i) => i.decode()));
    return JSON.stringify(images.map((i) =>
      `${i.dataset.kind}/${i.dataset.family}/${i.dataset.scheme} ${i.naturalWidth}x${i.naturalHeight}`));
  })()
)js";

// The colour in the middle of the weekly plan's light medium image, near its top.
const char* kWeekPixel = R"js(
  (() => {
    const i = document.querySelector('img.widget[data-kind="TazuPlanWeekWidget"][data-family="systemMedium"][data-scheme="light"]');
    const c = document.createElement("canvas");
    c.width = i.naturalWidth; c.height = i.naturalHeight;
    const g = c.getContext("2d");
    g.drawImage(i, 0, 0);
    return [...g.getImageData(Math.floor(i.naturalWidth / 2), 30, 1, 1).data].join(",");
  })()
)js";

TEST(ServeInBrowser, PageLoadsShowsEveryWidgetAndFollowsTheSnapshot) {
  const auto chromium = findChromium();
  if (!chromium) GTEST_SKIP() << "chromium is not installed";

  const support::TempDir dir;  // the browser's home and profile
  const support::DeviceTree tree(support::exampleDevice);
  const fs::path& device = tree.root();
  const fs::path snapshot = tree.firstContainer() / "tazu-widget-snapshot.json";
  std::string example;
  {
    std::ifstream in(snapshot, std::ios::binary);
    example.assign(std::istreambuf_iterator<char>(in), {});
  }
  const fs::path artefacts = artefactDir();

  // The server, on a free port.
  support::Child server({TAZU_CLI, "--device", device.string(), "--now", kNow, "--time-zone", "Asia/Ho_Chi_Minh",
                         "serve", "--port", "0"},
                        {.from = {1}, .errorLog = artefacts / "serve-stderr.txt"});
  const auto line = support::readLine(server.pipe(1), 15s);
  ASSERT_TRUE(line.has_value()) << "serve printed no URL";
  const std::string prefix = "Preview: ";
  ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
  const std::string url = line->substr(prefix.size());
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

  // The browser, with a profile of its own.
  std::vector<std::string> args = {chromium->string(), "--headless", "--disable-gpu", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--user-data-dir=" + (dir.path() / "profile").string(),
                                   "--remote-debugging-pipe", "--window-size=1400,1000", "about:blank"};
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  support::Child browser(args, {.from = {4},
                                .to = {3},
                                .errorLog = artefacts / "chromium-stderr.txt",
                                .environment = {"HOME=" + dir.path().string(),
                                                "XDG_CONFIG_HOME=" + (dir.path() / "config").string(),
                                                "XDG_CACHE_HOME=" + (dir.path() / "cache").string()}});
  DevTools devtools(browser.pipe(3), browser.pipe(4));

  const std::string target = devtools.call("Target.createTarget", "{\"url\":\"about:blank\"}", "", 30s);
  const std::string targetId(devtools.parser().parse(target)["targetId"].get_string().value());
  const std::string attached =
      devtools.call("Target.attachToTarget", "{\"targetId\":\"" + targetId + "\",\"flatten\":true}");
  const std::string session(devtools.parser().parse(attached)["sessionId"].get_string().value());
  devtools.call("Page.enable", "{}", session);
  devtools.call("Page.navigate", "{\"url\":" + DevTools::quote(url) + "}", session);

  // The page loads and shows every widget in every family it offers, light and dark.
  ASSERT_TRUE(devtools.waitFor(session, "document.body && document.body.dataset.ready === '1'", 20s))
      << "the page never finished its first update";
  const std::string images = devtools.evaluate(session, kDecodedImages);
  std::set<std::string> shown;
  for (const auto item : devtools.parser().parse(unquote(images)).get_array()) {
    shown.insert(std::string(item.get_string().value()));
  }
  const std::set<std::string> expected = {
      "TazuCalendarWidget/systemSmall/light 474x474",    "TazuCalendarWidget/systemSmall/dark 474x474",
      "TazuCalendarWidget/systemMedium/light 1014x474",  "TazuCalendarWidget/systemMedium/dark 1014x474",
      "TazuCalendarWidget/systemLarge/light 1014x1062",  "TazuCalendarWidget/systemLarge/dark 1014x1062",
      "TazuPlanWeekWidget/systemMedium/light 1014x474",  "TazuPlanWeekWidget/systemMedium/dark 1014x474",
      "TazuPlanWeekWidget/systemLarge/light 1014x1062",  "TazuPlanWeekWidget/systemLarge/dark 1014x1062",
      "TazuPlanMonthWidget/systemMedium/light 1014x474", "TazuPlanMonthWidget/systemMedium/dark 1014x474",
      "TazuPlanMonthWidget/systemLarge/light 1014x1062", "TazuPlanMonthWidget/systemLarge/dark 1014x1062",
      "TazuPlanSuddenWidget/systemMedium/light 1014x474", "TazuPlanSuddenWidget/systemMedium/dark 1014x474",
      "TazuPlanSuddenWidget/systemLarge/light 1014x1062", "TazuPlanSuddenWidget/systemLarge/dark 1014x1062"};
  EXPECT_EQ(shown, expected) << images;
  EXPECT_EQ(devtools.evaluate(session, "document.querySelectorAll('.pane .meta').length"), "18");
  EXPECT_EQ(devtools.evaluate(session,
                              "[...document.querySelectorAll('.card[data-kind=TazuCalendarWidget] .meta')]"
                              ".every((m) => m.textContent.startsWith('tazu://calendar'))"),
            "true");
  EXPECT_EQ(devtools.evaluate(session, "document.getElementById('no-findings') !== null"), "true");
  EXPECT_GT(screenshot(devtools, session, artefacts / "serve-example.png"), 10000u);
  const std::string lightPixel = devtools.evaluate(session, kWeekPixel);

  // Rewriting the snapshot: the doctor's finding and the dark theme appear by themselves.
  std::string changed = example;
  changed.replace(changed.find("\"generatedAt\""), 0, "\"theme\": \"dark\", \"overdueCount\": 1, ");
  const auto written = Clock::now();
  std::ofstream(snapshot, std::ios::binary | std::ios::trunc) << changed;
  const auto followed = devtools.waitFor(
      session, "document.querySelector('.finding[data-rule=overdue-count-ignored]') !== null", 20s);
  ASSERT_TRUE(followed) << "the page did not follow the rewritten snapshot";
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - written);
  RecordProperty("followMilliseconds", static_cast<int>(delay.count()));
  EXPECT_LT(delay, kFollowWithin) << "the page took " << delay.count() << " ms to follow";
  EXPECT_NE(devtools.evaluate(session, kWeekPixel), lightPixel) << "the light image is not dark now";
  EXPECT_NE(devtools.evaluate(session, "document.body.dataset.changes"), "\"0\"");
  screenshot(devtools, session, artefacts / "serve-changed.png");

  // A snapshot that does not decode: the page says so, and the server goes on serving.
  std::ofstream(snapshot, std::ios::binary | std::ios::trunc) << "{\"days\": ";
  EXPECT_TRUE(devtools.waitFor(session, "document.querySelector('.finding[data-rule=undecodable]') !== null", 10s));
  std::ofstream(snapshot, std::ios::binary | std::ios::trunc) << example;
  EXPECT_TRUE(devtools.waitFor(session, "document.getElementById('no-findings') !== null", 10s));
  EXPECT_EQ(devtools.evaluate(session, "document.querySelectorAll('img.widget').length"), "18");

  // The controls: another screen gives other sizes; a bad zone is said in the page, and the
  // server goes on.
  const auto setControl = [&](const std::string& id, const std::string& value) {
    devtools.evaluate(session, "(() => { const c = document.getElementById('" + id + "'); c.value = '" + value +
                                   "'; c.dispatchEvent(new Event('change')); return true; })()");
  };
  setControl("screen", "320x568");
  EXPECT_TRUE(devtools.waitFor(session,
                               "document.querySelector('img.widget[data-family=systemLarge]').naturalWidth === 876", 20s));
  setControl("tz", "Mars/Olympus");
  EXPECT_TRUE(devtools.waitFor(
      session, "document.getElementById('error').textContent === 'unknown time zone: Mars/Olympus'", 20s));
  setControl("tz", "Asia/Ho_Chi_Minh");
  EXPECT_TRUE(devtools.waitFor(session, "!document.getElementById('error').classList.contains('shown')", 20s));

  try {
    devtools.call("Browser.close", "{}", "", 5s);
  } catch (const std::exception&) {
    // it may close before it answers
  }
  browser.stop(SIGTERM, 5000ms);
  EXPECT_EQ(server.stop(SIGTERM, 10000ms), 0) << "serve did not end cleanly on SIGTERM";
}

}  // namespace
