// `tazu-widgets serve` for the preview page's newer parts: a snapshot text POSTed in place of the
// container's file (bounded in size and time, from this server's origin only, never written),
// images drawn one by one when asked for and named as `render` names them, view trees, the
// entry's reload date, and drawing many images at once within the pool's bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/serve_fixture.h"
#include "storage/snapshot_loader.h"
#include "support/names.h"

namespace {

using namespace serve_test;
using namespace std::chrono_literals;

const std::size_t kSnapshotCap =
    tazu::maxSnapshotBytes;  // the loader's cap, TAZU_MAX_SNAPSHOT_BYTES
constexpr auto kSlack = underSanitizer ? 6 : 1;

class ServePreview : public ServingDevice {
 public:
  // A POST of `body` to `target`, with `extra` header lines, on a connection of its own.
  Answer post(const std::string& target, const std::string& body, const std::string& extra = "",
              std::chrono::milliseconds timeout = 10s) const {
    return exchange(port(), postRequest(target, body, extra), timeout);
  }

  std::string postRequest(const std::string& target, const std::string& body,
                          const std::string& extra = "", bool close = true) const {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           (close ? "Connection: close\r\n" : "") + "\r\n" + body;
  }

  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }
};

TEST_F(ServePreview, APostedTextIsReadAsTheContainersFileAndNothingIsWritten) {
  const auto before = support::fingerprint(device());
  struct Row {
    const char* name;
    std::string text;
    std::string expect;  // in the state answer
  };
  const std::vector<Row> rows = {
      {"a theme the widgets read as light", R"({"theme":"night"})", R"("rule":"theme")"},
      {"not a snapshot", "[]", R"("statusMessage":")" + support::badFormat + "\""},
      {"empty", "", R"("statusMessage":")" + support::noData + "\""},
      {"one BOM, then a clean snapshot", "\xEF\xBB\xBF{}", R"("findings":[])"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto answer = post("/api/state?tz=Asia%2FTokyo", row.text);
    ASSERT_EQ(answer.status, 200) << answer.raw.substr(0, 300);
    EXPECT_NE(answer.body.find(row.expect), std::string::npos) << answer.body.substr(0, 1500);
    EXPECT_NE(answer.body.find(R"("draft":true)"), std::string::npos);
    EXPECT_NE(answer.body.find(R"("timeZone":"Asia/Tokyo")"), std::string::npos);
    EXPECT_NE(answer.body.find("the text in the page, in place of the container's file"),
              std::string::npos);
    EXPECT_EQ(imageSources(answer.body).size(), 18u);
  }
  // The device's own storage is what a GET shows, and the device is as it was.
  const auto own = get("/api/state");
  EXPECT_NE(own.body.find(R"("draft":false)"), std::string::npos);
  EXPECT_NE(own.body.find(R"("findings":[])"), std::string::npos);
  EXPECT_EQ(support::fingerprint(device()), before);
}

TEST_F(ServePreview, APostIsBoundedInSizeAndTimeAndComesFromThisServer) {
  struct Row {
    const char* name;
    std::string bytes;
    int status;
  };
  const std::string body = "{}";
  const std::vector<Row> rows = {
      // Refused from its head: the body is never sent, and none is waited for.
      {"over the loader's cap",
       "POST /api/state HTTP/1.1\r\n" + host() +
           "Content-Length: " + std::to_string(kSnapshotCap + 1) + "\r\n\r\n",
       413},
      {"no length", "POST /api/state HTTP/1.1\r\n" + host() + "\r\n", 411},
      {"chunked",
       "POST /api/state HTTP/1.1\r\n" + host() +
           "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       400},
      {"two lengths",
       "POST /api/state HTTP/1.1\r\n" + host() + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
       400},
      {"a length that is not a number",
       "POST /api/state HTTP/1.1\r\n" + host() + "Content-Length: -2\r\n\r\n{}", 400},
      {"another page's origin",
       "POST /api/state HTTP/1.1\r\n" + host() +
           "Origin: http://attacker.example\r\nContent-Length: 2\r\n\r\n{}",
       403},
      {"another host",
       "POST /api/state HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port()) +
           "\r\nContent-Length: 2\r\n\r\n{}",
       403},
      {"a method no route takes",
       "PUT /api/state HTTP/1.1\r\n" + host() + "Content-Length: 2\r\n\r\n{}", 405},
      {"a POST to a path no route takes",
       "POST /api/nothing HTTP/1.1\r\n" + host() + "Content-Length: 2\r\n\r\n{}", 404},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto answer = exchange(port(), row.bytes, 5s);
    EXPECT_EQ(answer.status, row.status) << answer.raw.substr(0, 200);
    EXPECT_EQ(answer.header("Connection"), "close");
    EXPECT_LT(answer.took, 2s * kSlack) << "the server waited for a body it refuses";
    if (row.status == 405) {
      EXPECT_EQ(answer.header("Allow"), "GET, HEAD, POST");
    }
  }

  // The page's own origin, and a cap's worth exactly, are taken.
  const std::string origin = "Origin: http://localhost:" + std::to_string(port()) + "\r\n";
  const auto full = post("/api/state", std::string(kSnapshotCap, ' '), origin, 10s * kSlack);
  EXPECT_EQ(full.status, 200);
  EXPECT_NE(full.body.find(R"("draft":true)"), std::string::npos);

  // A body that stops coming is cut off 5 s after its head, with 408.
  const int fd = connectTo(port());
  ASSERT_GE(fd, 0);
  const auto start = Clock::now();
  ASSERT_TRUE(
      sendAll(fd, "POST /api/state HTTP/1.1\r\n" + host() + "Content-Length: 100\r\n\r\n{\"th"));
  std::string got;
  while (Clock::now() - start < 10s) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0 && !readAvailable(fd, got)) break;
  }
  ::close(fd);
  const auto cut = Clock::now() - start;
  EXPECT_EQ(got.rfind("HTTP/1.1 408 ", 0), 0u) << got.substr(0, 100);
  EXPECT_GE(cut, 4900ms);
  EXPECT_LT(cut, 8s);
}

TEST_F(ServePreview, ABodyEndsWhereItsLengthSaysAndExpectContinueIsAnswered) {
  // A POST and a GET in one write, on one kept connection: the body ends at its length, and the
  // GET after it is a request of its own.
  const std::string both = postRequest("/api/state", R"({"theme":"night"})", "", false) +
                           request("/api/state?os=16.4", port());
  const auto answer = exchange(port(), both, 10s * kSlack);
  const auto first = answer.raw.find(R"("draft":true)");
  const auto second = answer.raw.find("HTTP/1.1 200 OK\r\n", first);
  ASSERT_NE(first, std::string::npos) << answer.raw.substr(0, 300);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(answer.raw.find(R"("os":"16.4")", second), std::string::npos);
  EXPECT_NE(answer.raw.find(R"("draft":false)", second), std::string::npos);

  // A client that waits for leave to send its body gets it at once.
  const int fd = connectTo(port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(
      sendAll(fd, "POST /api/state HTTP/1.1\r\n" + host() +
                      "Content-Length: 2\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n"));
  std::string got;
  const auto waitFor = [&](const std::string& text) {
    const auto deadline = Clock::now() + 10s * kSlack;
    while (got.find(text) == std::string::npos && Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && !readAvailable(fd, got)) break;
    }
    return got.find(text) != std::string::npos;
  };
  EXPECT_TRUE(waitFor("HTTP/1.1 100 Continue\r\n\r\n")) << got;
  ASSERT_TRUE(sendAll(fd, "{}"));
  EXPECT_TRUE(waitFor(R"("draft":true)")) << got.substr(0, 300);
  ::close(fd);
}

TEST_F(ServePreview, ImagesAreDrawnWhenAskedForSharedAndNamedAsRenderNamesThem) {
  const auto state = get("/api/state", 10s * kSlack);
  ASSERT_EQ(state.status, 200);
  // Each image with the widget and family it is listed under, in the answer's order.
  struct Image {
    std::string kind, family, scheme, src, tree, fileName;
  };
  std::vector<Image> images;
  const std::regex field(R"re("(kind|family|scheme|src|tree|fileName)":"([^"]*)")re");
  Image at;
  for (std::sregex_iterator it(state.body.begin(), state.body.end(), field), end; it != end; ++it) {
    const std::string name = (*it)[1], value = (*it)[2];
    if (name == "kind") at.kind = value;
    if (name == "family") at.family = value;
    if (name == "scheme") at.scheme = value;
    if (name == "src") at.src = value;
    if (name == "tree") at.tree = value;
    if (name == "fileName") {
      at.fileName = value;
      images.push_back(at);
    }
  }
  ASSERT_EQ(images.size(), 18u);
  for (const Image& image : images) {
    EXPECT_EQ(image.fileName, image.kind + "-" + image.family + "-" + image.scheme + ".png");
  }

  // The same image asked for by many at once: one drawing, the same bytes for all, each under
  // its file name.
  const std::vector<std::string> same(12, images.back().src);
  Answer first;
  {
    std::vector<Answer> answers(same.size());
    std::vector<std::thread> askers;
    for (std::size_t i = 0; i < same.size(); ++i) {
      askers.emplace_back([&, i] { answers[i] = get(same[i], 10s * kSlack); });
    }
    for (auto& asker : askers) asker.join();
    first = answers.front();
    for (const auto& answer : answers) {
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(answer.body, first.body);
    }
  }
  EXPECT_EQ(first.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(first.header("Content-Disposition"),
            "inline; filename=\"" + images.back().fileName + "\"");
  EXPECT_EQ(get(images.back().src).body, first.body) << "a drawn image is kept";

  // Its view tree is the `tree` command's JSON of that widget, family and scheme.
  const auto tree = get(images.back().tree);
  EXPECT_EQ(tree.status, 200);
  EXPECT_EQ(tree.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(tree.body.rfind("{\"widget\":\"" + images.back().kind + "\",\"family\":\"" +
                                images.back().family + "\",\"colorScheme\":\"" +
                                images.back().scheme + "\",",
                            0),
            0u)
      << tree.body.substr(0, 200);
  EXPECT_NE(tree.body.find("\"root\":{\"type\":"), std::string::npos);

  // Twelve answers later, the first answer's images and trees are gone.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(get("/api/state?os=17.0", 10s * kSlack).status, 200);
  EXPECT_EQ(get(images.front().src).status, 404);
  EXPECT_EQ(get(images.front().tree).status, 404);
  for (const char* path :
       {"/api/tree/1/18", "/api/tree/1/x", "/api/tree/1/0.json", "/api/tree/+1/0"}) {
    EXPECT_EQ(get(path).status, 404) << path;
  }
}

TEST_F(ServePreview, TheStateNamesTheReloadDate) {
  struct Row {
    const char* now;
    const char* reload;
  };
  for (const Row& row :
       {Row{"2025-03-05T09%3A41", R"("reloadDate":"2025-03-05T10:41:00+07:00")"},
        Row{"2025-03-05T23%3A30", R"("reloadDate":"2025-03-06T00:00:00+07:00")"}}) {
    const auto state = get(std::string("/api/state?now=") + row.now, 10s * kSlack);
    EXPECT_NE(state.body.find(row.reload), std::string::npos) << state.body.substr(0, 800);
    EXPECT_NE(state.body.find(R"("followsClock":false)"), std::string::npos);
  }
  // The text the editor starts from is the device's own.
  const auto snapshot = get("/api/snapshot");
  EXPECT_EQ(snapshot.status, 200);
  EXPECT_NE(snapshot.body.find(R"("text":"{\n  \"generatedAt\": \"2025-03-05T08:15:00+07:00\",)"),
            std::string::npos)
      << snapshot.body.substr(0, 300);
  EXPECT_NE(snapshot.body.find(snapshotFile().string()), std::string::npos)
      << snapshot.body.substr(0, 300);
}

// Every image of sixteen views asked for at once: each is drawn, on the same few threads, within
// the memory the drawing pool bounds.
TEST_F(ServePreview, ManyImagesAtOnceStayWithinThePool) {
  std::vector<std::string> sources;
  for (int i = 0; i < 16; ++i) {
    const auto state =
        get("/api/state?now=2025-03-" + std::to_string(10 + i) + "T09%3A41", 10s * kSlack);
    ASSERT_EQ(state.status, 200);
    for (const auto& source : imageSources(state.body)) sources.push_back(source);
  }
  ASSERT_EQ(sources.size(), 16u * 18u);
  // Only the last twelve views are kept: ask for their images, all at once.
  sources.erase(sources.begin(), sources.begin() + 4 * 18);
  std::vector<int> fds;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const int fd = connectTo(port());
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  for (std::size_t i = 0; i < sources.size(); ++i) sendAll(fds[i], request(sources[i], port()));
  long threads = 0;
  std::vector<std::string> got(sources.size());
  std::vector<bool> open(sources.size(), true);
  const auto deadline = Clock::now() + 60s * kSlack;
  for (std::size_t left = sources.size(); left > 0 && Clock::now() < deadline;) {
    threads = std::max(threads, procStatus(pid(), "Threads"));
    std::vector<pollfd> waiting;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (open[i]) {
        waiting.push_back({fds[i], POLLIN, 0});
        which.push_back(i);
      }
    }
    if (::poll(waiting.data(), waiting.size(), 20) <= 0) continue;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      if (waiting[k].revents == 0) continue;
      if (!readAvailable(fds[which[k]], got[which[k]])) {
        open[which[k]] = false;
        --left;
      }
    }
  }
  for (const int fd : fds) ::close(fd);
  std::size_t drawn = 0;
  for (const auto& raw : got) {
    const Answer answer = parse(raw);
    if (answer.status == 200 && answer.body.substr(0, 8) == "\x89PNG\r\n\x1a\n") ++drawn;
  }
  EXPECT_EQ(drawn, sources.size());
  const long peak = procStatus(pid(), "VmHWM");
  EXPECT_LE(threads, underSanitizer ? 8 : 7);
  if (!underSanitizer) {
    EXPECT_LT(peak, 150 * 1024);
  }
  std::printf("[ figures  ] %zu images of 12 views at once: peak %ld MB, %ld threads at most\n",
              sources.size(), peak / 1024, threads);
}

}  // namespace
