// `tazu-widgets serve` in a real browser: headless Chromium, driven over its DevTools pipe, loads
// the page on a copy of the example device, checks that every widget image is there and decodes,
// rewrites the snapshot and watches the page follow; opens a view from its URL and moves through
// the page's history; edits a snapshot in the page without writing the device; and finds the
// event stream again after the server refused it. Screenshots are kept in the build tree
// (tests/browser-artefacts/). Skipped when Chromium is not installed.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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
#include "support/names.h"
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
    std::string message =
        "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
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
    std::string params =
        "{\"expression\":" + quote(expression) + ",\"returnByValue\":true,\"awaitPromise\":true}";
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

  // Waits until the expression is true in the page; how long that took, or none. A script that
  // fails counts as not yet true: between a navigation and the new document's body, the page
  // has no body to read.
  std::optional<std::chrono::milliseconds> waitFor(const std::string& session,
                                                   const std::string& expression,
                                                   std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    while (Clock::now() - start < timeout) {
      bool done = false;
      try {
        done = evaluate(session, expression) == "true";
      } catch (const std::runtime_error&) {
      }
      if (done) return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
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
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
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
  const std::string size = devtools.evaluate(session,
                                             "JSON.stringify([document.documentElement.scrollWidth,"
                                             " document.documentElement.scrollHeight])");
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

// The server on a copy of the example device, and headless Chromium with one page attached.
class ServeInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = findChromium();
    if (!chromium_) GTEST_SKIP() << "chromium is not installed";
  }

  void TearDown() override {
    if (browser_) {
      try {
        devtools_->call("Browser.close", "{}", "", 5s);
      } catch (const std::exception&) {
        // it may close before it answers
      }
      browser_->stop(SIGTERM, 5000ms);
    }
    if (server_) {
      EXPECT_EQ(server_->stop(SIGTERM, 10000ms), 0) << "serve did not end cleanly on SIGTERM";
    }
  }

  // Starts `serve --port 0` with `global` options before it, then the browser; the page's URL.
  std::string start(const std::vector<std::string>& global) {
    std::vector<std::string> args = {TAZU_CLI, "--device", tree_.root().string()};
    args.insert(args.end(), global.begin(), global.end());
    args.insert(args.end(), {"serve", "--port", "0"});
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    server_.emplace(args, support::Child::Options{
                              .from = {1}, .errorLog = artefacts_ / (name + "-serve-stderr.txt")});
    const auto line = support::readLine(server_->pipe(1), 15s);
    if (!line) throw std::runtime_error("serve printed no URL");
    const std::string prefix = "Preview: ";
    if (line->rfind(prefix, 0) != 0) throw std::runtime_error("serve printed " + *line);
    const std::string url = line->substr(prefix.size());
    port_ = std::stoi(url.substr(std::string_view("http://127.0.0.1:").size()));

    // The browser, with a profile of its own.
    std::vector<std::string> browser = {chromium_->string(),
                                        "--headless",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + (dir_.path() / "profile").string(),
                                        "--remote-debugging-pipe",
                                        "--window-size=1400,1000",
                                        "about:blank"};
    if (::geteuid() == 0) browser.insert(browser.begin() + 1, "--no-sandbox");
    browser_.emplace(browser,
                     support::Child::Options{
                         .from = {4},
                         .to = {3},
                         .errorLog = artefacts_ / (name + "-chromium-stderr.txt"),
                         .environment = {"HOME=" + dir_.path().string(),
                                         "XDG_CONFIG_HOME=" + (dir_.path() / "config").string(),
                                         "XDG_CACHE_HOME=" + (dir_.path() / "cache").string()}});
    devtools_.emplace(browser_->pipe(3), browser_->pipe(4));
    const std::string target =
        devtools_->call("Target.createTarget", "{\"url\":\"about:blank\"}", "", 30s);
    const std::string targetId(devtools_->parser().parse(target)["targetId"].get_string().value());
    const std::string attached = devtools_->call(
        "Target.attachToTarget", "{\"targetId\":\"" + targetId + "\",\"flatten\":true}");
    session_ = std::string(devtools_->parser().parse(attached)["sessionId"].get_string().value());
    devtools_->call("Page.enable", "{}", session_);
    return url;
  }

  void navigate(const std::string& url) {
    devtools_->call("Page.navigate", "{\"url\":" + DevTools::quote(url) + "}", session_);
  }
  std::string evaluate(const std::string& expression) {
    return devtools_->evaluate(session_, expression);
  }
  bool waitFor(const std::string& expression, std::chrono::milliseconds timeout = 20s) {
    return devtools_->waitFor(session_, expression, timeout).has_value();
  }
  // Sets a control's value as a person would, and tells the page.
  void setControl(const std::string& id, const std::string& value) {
    evaluate("(() => { const c = document.getElementById('" + id + "'); c.value = " +
             DevTools::quote(value) + "; c.dispatchEvent(new Event('change')); return true; })()");
  }
  // Types `text` into the editor: its value, then an input event.
  void type(const std::string& text) {
    evaluate("(() => { const e = document.getElementById('editor'); e.value = " +
             DevTools::quote(text) + "; e.dispatchEvent(new Event('input')); return true; })()");
  }
  // The page has shown an update and every one of its images has loaded.
  static constexpr const char* kComplete =
      "document.body && document.body.dataset.ready === '1' && document.body.dataset.complete === "
      "'1'";

  std::string exampleSnapshot() const {
    std::ifstream in(snapshotFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path snapshotFile() const { return tree_.firstContainer() / "tazu-widget-snapshot.json"; }

  std::optional<fs::path> chromium_;
  const support::TempDir dir_;  // the browser's home and profile
  const support::DeviceTree tree_{support::exampleDevice};
  const fs::path artefacts_ = artefactDir();
  std::optional<support::Child> server_;
  std::optional<support::Child> browser_;
  std::optional<DevTools> devtools_;
  std::string session_;
  int port_ = 0;
};

TEST_F(ServeInBrowser, PageLoadsShowsEveryWidgetAndFollowsTheSnapshot) {
  const std::string url = start({"--now", kNow, "--time-zone", "Asia/Ho_Chi_Minh"});
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  const fs::path snapshot = snapshotFile();
  const std::string example = exampleSnapshot();
  const fs::path& artefacts = artefacts_;
  navigate(url);

  // The page loads and shows every widget in every family it offers, light and dark.
  ASSERT_TRUE(waitFor("document.body && document.body.dataset.ready === '1'", 20s))
      << "the page never finished its first update";
  const std::string images = evaluate(kDecodedImages);
  std::set<std::string> shown;
  for (const auto item : devtools_->parser().parse(unquote(images)).get_array()) {
    shown.insert(std::string(item.get_string().value()));
  }
  const std::set<std::string> expected = {"TazuCalendarWidget/systemSmall/light 474x474",
                                          "TazuCalendarWidget/systemSmall/dark 474x474",
                                          "TazuCalendarWidget/systemMedium/light 1014x474",
                                          "TazuCalendarWidget/systemMedium/dark 1014x474",
                                          "TazuCalendarWidget/systemLarge/light 1014x1062",
                                          "TazuCalendarWidget/systemLarge/dark 1014x1062",
                                          "TazuPlanWeekWidget/systemMedium/light 1014x474",
                                          "TazuPlanWeekWidget/systemMedium/dark 1014x474",
                                          "TazuPlanWeekWidget/systemLarge/light 1014x1062",
                                          "TazuPlanWeekWidget/systemLarge/dark 1014x1062",
                                          "TazuPlanMonthWidget/systemMedium/light 1014x474",
                                          "TazuPlanMonthWidget/systemMedium/dark 1014x474",
                                          "TazuPlanMonthWidget/systemLarge/light 1014x1062",
                                          "TazuPlanMonthWidget/systemLarge/dark 1014x1062",
                                          "TazuPlanSuddenWidget/systemMedium/light 1014x474",
                                          "TazuPlanSuddenWidget/systemMedium/dark 1014x474",
                                          "TazuPlanSuddenWidget/systemLarge/light 1014x1062",
                                          "TazuPlanSuddenWidget/systemLarge/dark 1014x1062"};
  EXPECT_EQ(shown, expected) << images;
  EXPECT_TRUE(waitFor(kComplete, 10s));
  EXPECT_EQ(evaluate("document.body.dataset.drawn"), "\"18\"");
  // The images came one by one, each as it was drawn.
  RecordProperty("firstImageMilliseconds", unquote(evaluate("document.body.dataset.firstImageMs")));
  RecordProperty("allImagesMilliseconds", unquote(evaluate("document.body.dataset.allImagesMs")));
  EXPECT_EQ(evaluate("document.querySelectorAll('.pane .meta').length"), "18");
  EXPECT_EQ(evaluate("[...document.querySelectorAll('.card[data-kind=TazuCalendarWidget] .meta')]"
                     ".every((m) => m.textContent.startsWith('tazu://calendar'))"),
            "true");
  EXPECT_EQ(evaluate("document.getElementById('no-findings') !== null"), "true");
  EXPECT_GT(screenshot(*devtools_, session_, artefacts / "serve-example.png"), 10000u);
  const std::string lightPixel = evaluate(kWeekPixel);

  // Rewriting the snapshot: the doctor's finding and the dark theme appear by themselves.
  std::string changed = example;
  changed.replace(changed.find("\"generatedAt\""), 0, "\"theme\": \"dark\", \"overdueCount\": 1, ");
  const auto written = Clock::now();
  std::ofstream(snapshot, std::ios::binary | std::ios::trunc) << changed;
  const bool followed =
      waitFor("document.querySelector('.finding[data-rule=overdue-count-ignored]') !== null", 20s);
  ASSERT_TRUE(followed) << "the page did not follow the rewritten snapshot";
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - written);
  RecordProperty("followMilliseconds", static_cast<int>(delay.count()));
  EXPECT_LT(delay, kFollowWithin) << "the page took " << delay.count() << " ms to follow";
  ASSERT_TRUE(waitFor(kComplete, 10s));
  EXPECT_NE(evaluate(kWeekPixel), lightPixel) << "the light image is not dark now";
  EXPECT_NE(evaluate("document.body.dataset.changes"), "\"0\"");
  screenshot(*devtools_, session_, artefacts / "serve-changed.png");

  // A snapshot that does not decode: the page says so, and the server goes on serving.
  std::ofstream(snapshot, std::ios::binary | std::ios::trunc) << "{\"days\": ";
  EXPECT_TRUE(waitFor("document.querySelector('.finding[data-rule=undecodable]') !== null", 10s));
  std::ofstream(snapshot, std::ios::binary | std::ios::trunc) << example;
  EXPECT_TRUE(waitFor("document.getElementById('no-findings') !== null", 10s));
  EXPECT_EQ(evaluate("document.querySelectorAll('img.widget').length"), "18");

  // The controls: another screen gives other sizes; a bad zone is said in the page, and the
  // server goes on.
  setControl("screen", "320x568");
  EXPECT_TRUE(waitFor(
      "document.querySelector('img.widget[data-family=systemLarge]').naturalWidth === 876", 20s));
  setControl("tz", "Mars/Olympus");
  EXPECT_TRUE(waitFor(
      "document.getElementById('error').textContent === 'unknown time zone: Mars/Olympus'", 20s));
  setControl("tz", "Asia/Ho_Chi_Minh");
  EXPECT_TRUE(waitFor("!document.getElementById('error').classList.contains('shown')", 20s));
}

// A view's URL opens it again; the controls write it, and back and forward return to it. A page
// that follows the clock refreshes at the entry's reload date.
TEST_F(ServeInBrowser, TheUrlHoldsTheViewAndOpensItAgain) {
  const std::string url = start({"--time-zone", "Asia/Ho_Chi_Minh"});  // the clock: no --now
  const std::string shared = url + "?now=2025-03-05T23%3A30&tz=Asia%2FTokyo&os=16.4&screen=320x568";
  navigate(shared);
  ASSERT_TRUE(waitFor(kComplete)) << "the page never finished its first update";
  EXPECT_EQ(
      evaluate(
          "['now', 'tz', 'os', 'screen'].map((id) => document.getElementById(id).value).join(' ')"),
      "\"2025-03-05T23:30 Asia/Tokyo 16.4 320x568\"");
  EXPECT_EQ(evaluate("document.querySelector('img.widget[data-family=systemLarge]').naturalWidth"),
            "876");
  EXPECT_EQ(unquote(evaluate("document.getElementById('reload-date').textContent")),
            "2025-03-06T00:00:00+09:00 (the time is fixed: not followed)");
  EXPECT_EQ(evaluate("document.body.dataset.refreshIn === undefined"), "true");
  const std::string firstSearch = unquote(evaluate("location.search"));

  // A control writes its value into the URL, as a new entry of the history.
  const std::string entries = evaluate("history.length");
  setControl("os", "18.0");
  ASSERT_TRUE(waitFor("location.search.includes('os=18.0')", 5s)) << evaluate("location.search");
  EXPECT_NE(evaluate("history.length"), entries);
  EXPECT_TRUE(waitFor(kComplete));
  EXPECT_EQ(evaluate("new URLSearchParams(location.search).get('tz')"), "\"Asia/Tokyo\"");

  // Back: the earlier view, from the URL.
  evaluate("history.back(), true");
  EXPECT_TRUE(waitFor("location.search === " + DevTools::quote(firstSearch) +
                          " && document.getElementById('os').value === '16.4'",
                      10s))
      << evaluate("location.search");
  EXPECT_TRUE(waitFor(kComplete));

  // The default time follows the clock: the URL has no time, and the page will ask again at the
  // reload date, at most an hour on.
  evaluate("document.getElementById('default-now').click(), true");
  ASSERT_TRUE(waitFor(
      "!location.search.includes('now=') && document.body.dataset.refreshIn !== undefined", 10s));
  const long refreshIn = std::stol(unquote(evaluate("document.body.dataset.refreshIn")));
  EXPECT_GT(refreshIn, 1000);
  EXPECT_LE(refreshIn, 3601000);
  EXPECT_NE(unquote(evaluate("document.getElementById('reload-date').textContent"))
                .find("(the page refreshes then)"),
            std::string::npos);

  // At the reload date the page asks again by itself: the browser's clock is moved past it.
  const std::string asked =
      evaluate("document.body.dataset.changes + '/' + document.querySelector('img.widget').src");
  devtools_->call("Emulation.setVirtualTimePolicy",
                  "{\"policy\":\"advance\",\"budget\":" + std::to_string(refreshIn + 1000) + "}",
                  session_);
  EXPECT_TRUE(waitFor(
      "document.body.dataset.changes + '/' + document.querySelector('img.widget').src !== " + asked,
      20s))
      << "the page did not refresh at the reload date";
}

// A snapshot typed in the page shows in the widgets and the findings, and the device is never
// written: the watch sees no change, and the files are as they were.
TEST_F(ServeInBrowser, TheEditorShowsATextWithoutWritingIt) {
  const std::string url = start({"--now", kNow, "--time-zone", "Asia/Ho_Chi_Minh"});
  const auto before = support::fingerprint(tree_.root());
  navigate(url);
  ASSERT_TRUE(waitFor(kComplete)) << "the page never finished its first update";
  const std::string lightPixel = evaluate(kWeekPixel);

  // From the device's own text.
  evaluate("document.getElementById('edit-device').click(), true");
  ASSERT_TRUE(
      waitFor("document.getElementById('editor').value.length > 0 && "
              "document.body.dataset.drafting === '1'",
              10s));
  EXPECT_EQ(unquote(evaluate("document.getElementById('editor').value")), exampleSnapshot());

  // Typing: the widgets and the doctor follow once typing pauses.
  std::string changed = exampleSnapshot();
  changed.replace(changed.find("\"generatedAt\""), 0, "\"theme\": \"dark\", \"overdueCount\": 1, ");
  const auto typed = Clock::now();
  type(changed);
  ASSERT_TRUE(
      waitFor("document.querySelector('.finding[data-rule=overdue-count-ignored]') !== null"));
  RecordProperty(
      "editorFollowMilliseconds",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - typed).count()));
  ASSERT_TRUE(waitFor(kComplete));
  EXPECT_NE(evaluate(kWeekPixel), lightPixel) << "the typed theme did not reach the images";
  EXPECT_NE(unquote(evaluate("document.getElementById('doctor').textContent"))
                .find("the text in the page"),
            std::string::npos);
  screenshot(*devtools_, session_, artefacts_ / "serve-editor.png");

  type("{\"days\": ");
  EXPECT_TRUE(waitFor("document.querySelector('.finding[data-rule=undecodable]') !== null"));
  EXPECT_NE(
      unquote(evaluate("document.getElementById('doctor').textContent")).find(support::badFormat),
      std::string::npos);

  // Over the loader's cap, the page says so and asks nothing.
  type(std::string(128 * 1024 + 1, ' '));
  EXPECT_TRUE(waitFor("document.getElementById('editor-note').classList.contains('over')", 5s));
  EXPECT_NE(
      unquote(evaluate("document.getElementById('editor-note').textContent")).find("131073 bytes"),
      std::string::npos);

  // Each image can be saved under its own name and shows its view tree.
  EXPECT_EQ(
      evaluate(
          "(() => { const a = document.querySelector('.card[data-kind=TazuCalendarWidget] a.save');"
          " return a.getAttribute('download') + ' ' + (a.href === "
          "a.closest('.pane').querySelector('img').src); })()"),
      "\"TazuCalendarWidget-systemSmall-light.png true\"");
  evaluate(
      "document.querySelector('.card[data-kind=TazuCalendarWidget] details.tree').open = true");
  ASSERT_TRUE(waitFor("document.querySelector('details.tree pre').dataset.loaded === '1'", 10s));
  const std::string tree =
      unquote(evaluate("document.querySelector('details.tree pre').textContent"));
  EXPECT_EQ(tree.rfind("{\n \"widget\": \"TazuCalendarWidget\",\n \"family\": \"systemSmall\",", 0),
            0u)
      << tree.substr(0, 200);

  // Back to the device: its own snapshot again.
  evaluate("document.getElementById('edit-off').click(), true");
  EXPECT_TRUE(waitFor(
      "document.getElementById('no-findings') !== null && document.body.dataset.drafting === '0'"));
  EXPECT_TRUE(waitFor(kComplete));
  EXPECT_EQ(evaluate(kWeekPixel), lightPixel);

  std::this_thread::sleep_for(600ms);  // room for a change the watch would see
  EXPECT_EQ(evaluate("document.body.dataset.changes"), "\"0\"") << "the device changed";
  EXPECT_EQ(support::fingerprint(tree_.root()), before);
}

// A loopback connection holding an event stream open, closed with the object.
class Stream {
 public:
  explicit Stream(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request =
        "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
              static_cast<ssize_t>(request.size());
  }
  ~Stream() { ::close(fd_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  bool ok() const { return ok_; }
  // Whether the stream's first message has come.
  bool opened(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (got_.find("event: hello") == std::string::npos && Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got_.append(buffer, static_cast<std::size_t>(n));
    }
    return got_.find("event: hello") != std::string::npos;
  }

 private:
  int fd_;
  bool ok_ = false;
  std::string got_;
};

// With every event stream taken, the page's is refused (503, Retry-After: 5); the page says so,
// waits as long as the server asks, and is live again once a stream is free.
TEST_F(ServeInBrowser, TheStreamIsTriedAgainAfterTheServersRetryAfter) {
  const std::string url = start({"--now", kNow, "--time-zone", "Asia/Ho_Chi_Minh"});
  std::vector<std::unique_ptr<Stream>> streams;
  for (int i = 0; i < 512; ++i) {
    streams.push_back(std::make_unique<Stream>(port_));
    ASSERT_TRUE(streams.back()->ok()) << "stream " << i;
  }
  for (auto& stream : streams) ASSERT_TRUE(stream->opened(10s));

  navigate(url);
  ASSERT_TRUE(waitFor(kComplete)) << "the page never finished its first update";
  ASSERT_TRUE(waitFor("document.body.dataset.retryIn === '5'", 10s))
      << evaluate("document.body.dataset.retryIn");
  EXPECT_NE(unquote(evaluate("document.querySelector('#live span').textContent"))
                .find("trying again in 5 s"),
            std::string::npos);
  EXPECT_EQ(evaluate("document.getElementById('live').classList.contains('on')"), "false");

  const auto freed = Clock::now();
  streams.resize(500);
  ASSERT_TRUE(waitFor("document.getElementById('live').classList.contains('on')", 15s))
      << "the page gave up";
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - freed);
  RecordProperty("liveAgainMilliseconds", static_cast<int>(after.count()));
  EXPECT_LT(after, 8s);
  // And it follows changes again.
  std::ofstream(snapshotFile(), std::ios::app) << "\n";
  EXPECT_TRUE(waitFor("document.body.dataset.changes !== '0'", 10s));
}

}  // namespace
