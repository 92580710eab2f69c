// The documents that cost the most memory per byte of text, as long as the loader's cap allows:
// each is accepted, and `timeline`, `render` of every image and `check` stay within their
// memory limits at its peak. Records cost the most when they are many and empty; a text costs
// the most when it is one, as long as the document, and drawn: its shaping holds every
// character (and every line, each a paragraph shaped on its own), and a narrow width breaks it
// into a line for every few of them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "storage/snapshot_loader.h"
#include "support/names.h"
#include "support/temp_dir.h"

namespace {

// The limits, in KiB of peak resident memory: a timeline request within 10 MiB, the widgets'
// drawing (which loads the text and graphics libraries and the fonts) within 25 MiB; the doctor,
// which holds every finding it lists, within the drawing's limit.
constexpr long timelineLimit = 10 * 1024;
constexpr long renderLimit = 25 * 1024;
constexpr long checkLimit = 25 * 1024;

const std::size_t cap = tazu::maxSnapshotBytes;

// `head`, as many `element`s as fit within the cap with `tail`, joined by commas.
std::string filled(std::string_view head, std::string_view element, std::string_view tail) {
  std::string out{head};
  const std::size_t room = cap - head.size() - tail.size();
  const std::size_t count = (room + 1) / (element.size() + 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += element;
  }
  return out.append(tail);
}

// Days of distinct keys as short as they come, with empty records.
std::string manyDays() {
  std::string out = R"({"days":{)";
  for (std::size_t i = 0;; ++i) {
    const std::string member = (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\":{}";
    if (out.size() + member.size() + 2 > cap) break;
    out += member;
  }
  return out + "}}";
}

// `head`, `unit` repeated as often as the cap allows with `tail`, `tail`: one JSON string as
// long as the document when `head` opens it (`unit` as the JSON text writes it).
std::string longString(std::string_view head, std::string_view unit, std::string_view tail) {
  std::string out{head};
  while (out.size() + unit.size() + tail.size() <= cap) out += unit;
  return out.append(tail);
}

// A weekly plan whose period label, drawn in the header of both plan sizes, is `unit` repeated.
std::string longLabel(std::string_view unit) {
  return longString(R"({"plans":{"week":{"periodLabel":")", unit, R"(","rows":[]}}})");
}

struct WorstCase {
  std::string name;
  std::string json;
};

class WorstDocuments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<support::TempDir>();
    cases_ = {
        {"EmptyWeekRows", filled(R"({"plans":{"week":{"rows":[)", "{}", "]}}}")},
        {"EmptyMonthRows", filled(R"({"plans":{"month":{"rows":[)", "{}", "]}}}")},
        {"EmptySuddenRows", filled(R"({"plans":{"sudden":{"rows":[)", "{}", "]}}}")},
        {"EmptyUpcoming", filled(R"({"upcoming":[)", "{}", "]}")},
        {"ManyDays", manyDays()},
        {"ShortStrings",
         filled(R"({"plans":{"week":{"rows":[)", R"({"id":"a","title":"b","sub":"c"})", "]}}}")},
        {"LongText", longLabel("Báo cáo quý ")},
        {"LongWord", longLabel("a")},
        {"ManyLines", longLabel(R"(a\n)")},
        // The calendar shows a deadline's code in its row and again in its summary.
        {"ManyLinesCode", longString(R"({"upcoming":[{"code":")", R"(a\n)",
                                     R"(","title":"t","daysLeft":1,"date":"2025-03-06"}]})")},
    };
    for (const auto& c : cases_) hostile::writeFile(file(c.name), c.json);
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static std::string file(const std::string& name) {
    return (*scratch_ / (name + ".json")).string();
  }

  static void expectWithin(const support::Run& run, long limit, const std::string& what) {
    EXPECT_FALSE(run.timedOut) << what;
    if (!support::underSanitizer) {
      EXPECT_LE(run.peakKilobytes, limit) << what;
    }
  }

  static inline std::unique_ptr<support::TempDir> scratch_;
  static inline std::vector<WorstCase> cases_;
};

const std::vector<std::string> moment = {"--now", "2025-03-05T09:41", "--time-zone",
                                         "Asia/Ho_Chi_Minh"};

std::vector<std::string> with(std::vector<std::string> args) {
  args.insert(args.begin(), moment.begin(), moment.end());
  return args;
}

TEST_F(WorstDocuments, AreAsLongAsTheCapAllows) {
  for (const auto& c : cases_) {
    EXPECT_LE(c.json.size(), cap) << c.name;
    EXPECT_GT(c.json.size(), cap - 40) << c.name;
  }
}

TEST_F(WorstDocuments, TimelineDecodesEachWithinItsLimit) {
  for (const auto& c : cases_) {
    const auto run = hostile::runBounded(with({"--snapshot", file(c.name), "timeline"}));
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_TRUE(hostile::hasSnapshot(run)) << c.name << ": " << run.out.substr(0, 200);
    expectWithin(run, timelineLimit, c.name);
  }
}

TEST_F(WorstDocuments, RenderDrawsEveryImageOfEachWithinItsLimit) {
  for (const auto& c : cases_) {
    const auto out = *scratch_ / ("render-" + c.name);
    const auto run =
        hostile::runBounded(with({"--snapshot", file(c.name), "render", "--out", out.string()}));
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    std::size_t images = 0;
    for (std::size_t at = 0; (at = run.out.find(".png\n", at)) != std::string::npos; at += 5)
      ++images;
    EXPECT_EQ(images, 9u) << c.name;
    expectWithin(run, renderLimit, c.name);
    // A word as long as the document is broken at every line of it without being read to its
    // end each time (that took seconds).
    if (!support::underSanitizer) {
      EXPECT_LT(run.elapsed, std::chrono::seconds(2)) << c.name;
    }
  }
}

TEST_F(WorstDocuments, CheckListsTheFindingsOfEachWithinItsLimit) {
  for (const auto& c : cases_) {
    const auto run = hostile::runBounded(with({"check", file(c.name)}));
    // Findings (random identities, dates that do not parse), or none: exit 1 or 0, never a fault.
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << c.name << ": " << run.err;
    EXPECT_NE(run.out.find("Snapshot: "), std::string::npos) << c.name;
    expectWithin(run, checkLimit, c.name);
  }
}

}  // namespace
