// `tazu-widgets serve` under load, on loopback, bounded in count and time: hundreds of event
// streams and slow clients at once while the page still answers, the stream limit, memory and
// threads over many state answers and many at once, like answers shared, Range ignored, and live
// updates after the device folder is removed and copied back.
//
// The counts here keep the suite within seconds. TAZU_SERVE_LOAD=full runs the full goal (1,000
// sequential answers instead of 60), as the README says:
//   TAZU_SERVE_LOAD=full build/tests/app_tests --gtest_filter='ServeLoad.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/serve_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace serve_test;
using namespace std::chrono_literals;

// The server's documented limits and the goals they serve.
constexpr std::size_t kStreamLimit = 512;
constexpr auto kRequestTimeout = 5s;

struct LoadSize {
  std::size_t streams;           // event clients held open at once
  std::size_t slowClients;       // clients sending their request a byte at a time
  std::size_t sequentialStates;  // state answers one after another
  std::size_t concurrentStates;  // state answers asked for at once
};

LoadSize loadSize() {
  const char* size = std::getenv("TAZU_SERVE_LOAD");
  if (size != nullptr && std::string_view(size) == "full") return {500, 20, 1000, 16};
  return {500, 20, 60, 16};
}

// Under the sanitizers everything is several times slower; the limits the server keeps are not.
constexpr auto kSlack = underSanitizer ? 6 : 1;

// Many open connections, read together.
class Connections {
 public:
  ~Connections() {
    for (const int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Opens a connection and sends `bytes` on it; false when either fails.
  bool open(int port, const std::string& bytes) {
    const int fd = connectTo(port);
    fds_.push_back(fd);
    received_.emplace_back();
    closed_.push_back(fd < 0);
    return fd >= 0 && (bytes.empty() || sendAll(fd, bytes));
  }

  // Reads from every connection until `done` holds for what each has received (or it is closed
  // and `done` still fails), or until `deadline`; how many `done` holds for.
  std::size_t readUntil(const std::function<bool(const std::string&)>& done,
                        Clock::time_point deadline) {
    for (;;) {
      std::vector<pollfd> waiting;
      std::vector<std::size_t> which;
      std::size_t finished = 0;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (done(received_[i])) {
          ++finished;
        } else if (!closed_[i]) {
          waiting.push_back({fds_[i], POLLIN, 0});
          which.push_back(i);
        }
      }
      if (waiting.empty() || Clock::now() >= deadline) return finished;
      if (::poll(waiting.data(), waiting.size(), 20) <= 0) continue;
      for (std::size_t k = 0; k < waiting.size(); ++k) {
        if (waiting[k].revents == 0) continue;
        const std::size_t i = which[k];
        if (!readAvailable(fds_[i], received_[i])) closed_[i] = true;
      }
    }
  }

  std::size_t size() const { return fds_.size(); }
  int fd(std::size_t i) const { return fds_[i]; }
  const std::string& received(std::size_t i) const { return received_[i]; }

 private:
  std::vector<int> fds_;
  std::vector<std::string> received_;
  std::vector<bool> closed_;
};

std::function<bool(const std::string&)> contains(std::string text) {
  return [text = std::move(text)](const std::string& got) {
    return got.find(text) != std::string::npos;
  };
}

std::function<bool(const std::string&)> startsWith(std::string text) {
  return [text = std::move(text)](const std::string& got) { return got.rfind(text, 0) == 0; };
}

// The answer generation G of every "/image/G/…" in a state answer.
std::set<std::string> generations(const std::string& state) {
  std::set<std::string> found;
  for (const auto& source : imageSources(state)) {
    found.insert(source.substr(0, source.find('/', std::string_view("/image/").size())));
  }
  return found;
}

// Asks for every target at once on connections of its own; the answers, in order.
std::vector<Answer> askAtOnce(int port, const std::vector<std::string>& targets,
                              Clock::duration within) {
  Connections connections;
  for (std::size_t i = 0; i < targets.size(); ++i) connections.open(port, "");
  // Every request is written before any answer is read, so that they all meet in the server.
  for (std::size_t i = 0; i < targets.size(); ++i)
    sendAll(connections.fd(i), request(targets[i], port));
  connections.readUntil([](const std::string&) { return false; }, Clock::now() + within);
  std::vector<Answer> answers;
  for (std::size_t i = 0; i < targets.size(); ++i)
    answers.push_back(parse(connections.received(i)));
  return answers;
}

class ServeLoad : public ServingDevice {};

// Item 5: streams and slow clients hold no worker. With hundreds of streams and a few dozen slow
// clients open, the page answers within a second, one stream past the limit is 503, every
// stream hears the change, and each slow client is answered 408 once its time is up.
TEST_F(ServeLoad, StreamsAndSlowClientsLeaveThePageAnswering) {
  const LoadSize size = loadSize();

  // The slow clients send a request head one byte every 200 ms: a whole head would take 12 s.
  Connections slow;
  for (std::size_t i = 0; i < size.slowClients; ++i) ASSERT_TRUE(slow.open(port(), ""));
  const auto slowStart = Clock::now();
  std::atomic<bool> slowDone{false};
  std::thread sender([&] {
    const std::string head = request("/", port());
    for (std::size_t at = 0; at < head.size() && !slowDone.load(); ++at) {
      for (std::size_t i = 0; i < slow.size(); ++i) {
        [[maybe_unused]] const auto sent = ::send(slow.fd(i), &head[at], 1, MSG_NOSIGNAL);
      }
      std::this_thread::sleep_for(200ms);
    }
  });

  Connections streams;
  for (std::size_t i = 0; i < size.streams; ++i)
    ASSERT_TRUE(streams.open(port(), request("/api/events", port())));
  EXPECT_EQ(streams.readUntil(contains("event: hello\ndata: 0\n\n"), Clock::now() + 15s * kSlack),
            size.streams);

  // The page and a state answer, while every stream and slow client is held.
  std::chrono::duration<double> slowestPage{};
  for (int i = 0; i < 5; ++i) {
    const auto page = get("/");
    EXPECT_EQ(page.status, 200);
    slowestPage = std::max(slowestPage, page.took);
  }
  EXPECT_LT(slowestPage, 1s);
  const auto state = get("/api/state", 10s * kSlack);
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(imageSources(state.body).size(), 18u);

  // Up to the limit, streams open; one more is refused.
  Connections more;
  for (std::size_t i = size.streams; i < kStreamLimit; ++i)
    ASSERT_TRUE(more.open(port(), request("/api/events", port())));
  EXPECT_EQ(more.readUntil(contains("event: hello\n"), Clock::now() + 10s * kSlack), more.size());
  const auto refused = get("/api/events", 5s * kSlack);
  EXPECT_EQ(refused.status, 503) << refused.raw;
  EXPECT_EQ(refused.header("Retry-After"), "5");

  // One change reaches every stream.
  touchSnapshot();
  const auto changeBy = Clock::now() + 10s * kSlack;
  EXPECT_EQ(streams.readUntil(contains("event: change\ndata: 1\n\n"), changeBy), streams.size());
  EXPECT_EQ(more.readUntil(contains("event: change\ndata: 1\n\n"), changeBy), more.size());

  // The slow clients are answered 408 once their time is up, not before.
  const auto cut =
      slow.readUntil(startsWith("HTTP/1.1 408 "), slowStart + kRequestTimeout + 4s * kSlack);
  const std::chrono::duration<double> cutAfter = Clock::now() - slowStart;
  EXPECT_EQ(cut, size.slowClients);
  EXPECT_GE(cutAfter, kRequestTimeout - 100ms);
  slowDone = true;
  sender.join();

  std::printf(
      "[ figures  ] %zu streams + %zu slow clients: slowest page %.1f ms, state %.0f ms; "
      "slow clients cut after %.2f s\n",
      kStreamLimit, size.slowClients, slowestPage.count() * 1000, state.took.count() * 1000,
      cutAfter.count());
  EXPECT_EQ(terminate(), 0);  // with every stream still open
}

// Item 6: one drawing pool for the server's life. Memory and threads stay bounded over many
// answers one after another and over many at once; like answers asked for at once are one.
TEST_F(ServeLoad, MemoryAndThreadsStayBoundedAndLikeAnswersAreShared) {
  const LoadSize size = loadSize();
  long threads = 0;
  long rssAfterTen = 0;
  for (std::size_t i = 0; i < size.sequentialStates; ++i) {
    const auto state = get("/api/state", 10s * kSlack);
    ASSERT_EQ(state.status, 200) << "answer " << i;
    if (i % 10 == 0) threads = std::max(threads, procStatus(pid(), "Threads"));
    if (i == 9) rssAfterTen = procStatus(pid(), "VmRSS");
  }
  const long rssSequential = procStatus(pid(), "VmRSS");
  const long peakSequential = procStatus(pid(), "VmHWM");

  // The same controls, asked for at once: the answers share one rendering.
  const std::vector<std::string> same(size.concurrentStates, "/api/state");
  const auto shared = askAtOnce(port(), same, 30s * kSlack);
  std::set<std::string> seen;
  for (const auto& answer : shared) {
    EXPECT_EQ(answer.status, 200);
    const auto g = generations(answer.body);
    EXPECT_EQ(g.size(), 1u);
    seen.insert(g.begin(), g.end());
  }
  // All of them, or nearly: one that comes after the first rendering ended starts another.
  EXPECT_LE(seen.size(), 3u);
  threads = std::max(threads, procStatus(pid(), "Threads"));

  // As many different ones at once: each is drawn, on the same few threads.
  std::vector<std::string> different;
  for (std::size_t i = 0; i < size.concurrentStates; ++i) {
    different.push_back("/api/state?now=2025-03-" + std::to_string(10 + i) + "T09%3A41");
  }
  std::size_t drawn = 0;
  for (const auto& answer : askAtOnce(port(), different, 60s * kSlack)) {
    EXPECT_EQ(answer.status, 200);
    drawn += imageSources(answer.body).size();
  }
  EXPECT_EQ(drawn, 18 * size.concurrentStates);
  threads = std::max(threads, procStatus(pid(), "Threads"));
  const long peak = procStatus(pid(), "VmHWM");

  // The main thread serves, one takes signals, one watches files, and at most four draw
  // (ThreadSanitizer keeps one more of its own).
  EXPECT_LE(threads, underSanitizer ? 8 : 7);
  if (!underSanitizer) {
    EXPECT_LT(rssSequential, 100 * 1024);
    EXPECT_LT(peak, 150 * 1024);
    EXPECT_LT(rssSequential - rssAfterTen, 20 * 1024) << "memory grows with answers";
  }
  std::printf(
      "[ figures  ] %zu answers in turn: RSS %ld MB after 10, %ld MB after all, peak %ld MB; "
      "%zu at once (like, then unlike): peak %ld MB; %ld threads at most; "
      "%zu like answers drew %zu time(s)\n",
      size.sequentialStates, rssAfterTen / 1024, rssSequential / 1024, peakSequential / 1024,
      size.concurrentStates, peak / 1024, threads, size.concurrentStates, seen.size());
}

// Item 7: Range is ignored. Three hundred ranges of an image give the image once, whole.
TEST_F(ServeLoad, RangeRequestsGetTheWholeAnswerOnce) {
  const auto state = get("/api/state", 10s * kSlack);
  const auto sources = imageSources(state.body);
  ASSERT_FALSE(sources.empty());
  const auto whole = get(sources.front());
  ASSERT_EQ(whole.status, 200);

  std::string ranges = "Range: bytes=";
  for (int i = 0; i < 300; ++i) {
    if (i > 0) ranges += ',';
    ranges += std::to_string(i);
    ranges += '-';
    ranges += std::to_string(i);
  }
  for (const std::string& range : {ranges + "\r\n", std::string("Range: bytes=0-9\r\n"),
                                   std::string("Range: bytes=-1\r\nIf-Range: x\r\n")}) {
    SCOPED_TRACE(range.substr(0, 40));
    const auto answer = get(sources.front(), 10s, range);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(whole.body.size()));
    EXPECT_EQ(answer.header("Content-Type"), "image/png");
    EXPECT_FALSE(answer.header("Accept-Ranges").has_value());
    EXPECT_EQ(answer.body, whole.body);
  }
}

// Item 8: after the device folder is removed and copied back, as examples/make-device does,
// changes still reach the page: the copy is one change, and an edit in the new folder another.
// The device is named as `dev` and as `dev/`.
void followsARecreatedDevice(ServingDevice& serving) {
  Connections stream;
  ASSERT_TRUE(stream.open(serving.port(), request("/api/events", serving.port())));
  ASSERT_EQ(stream.readUntil(contains("event: hello\ndata: 0\n\n"), Clock::now() + 5s * kSlack),
            1u);

  fs::remove_all(serving.device());
  fs::copy(fs::path(TAZU_SOURCE_DIR) / "examples" / "device", serving.device(),
           fs::copy_options::recursive);
  EXPECT_EQ(stream.readUntil(contains("event: change\n"), Clock::now() + 5s * kSlack), 1u)
      << stream.received(0);
  // Let the burst of the copy settle, then change the snapshot inside the new folder.
  std::this_thread::sleep_for(600ms);
  const std::size_t before = stream.received(0).size();
  serving.touchSnapshot();
  EXPECT_EQ(stream.readUntil(
                [&](const std::string& got) {
                  return got.find("event: change\n", before) != std::string::npos;
                },
                Clock::now() + 5s * kSlack),
            1u)
      << stream.received(0);
  const auto state = serving.get("/api/state", 10s * kSlack);
  EXPECT_EQ(state.status, 200);
  EXPECT_NE(state.body.find(R"("error":null)"), std::string::npos) << state.body.substr(0, 300);
}

class ServeLoadSlashedDevice : public ServeLoad {
 protected:
  std::string deviceOption(const fs::path& device) const override { return device.string() + "/"; }
};

TEST_F(ServeLoad, LiveUpdatesFollowARecreatedDeviceFolder) { followsARecreatedDevice(*this); }
TEST_F(ServeLoadSlashedDevice, LiveUpdatesFollowARecreatedDeviceFolder) {
  followsARecreatedDevice(*this);
}

}  // namespace
