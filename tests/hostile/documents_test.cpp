// Hostile snapshot documents: huge, deep, NUL bytes, broken UTF-8, byte-order marks, endless
// numbers and strings, enormous maps. Each ends in its documented outcome, through the command
// line (as the extension loads it, with peak memory measured) or the decoder directly where the
// loader's cap would refuse the document first.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "hostile/hostile_fixture.h"
#include "platform/foundation/text_file.h"
#include "snapshot/decode.h"
#include "storage/snapshot_loader.h"
#include "support/names.h"
#include "support/temp_dir.h"

namespace {

using hostile::fs::path;
using namespace std::string_literals;

const std::size_t cap = tazu::maxSnapshotBytes;

// Joins texts (instead of operator+, on which GCC 12 warns falsely).
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// Documents are written once for the whole suite.
class HostileDocument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<support::TempDir>();
    const std::string deadline =
        R"({"code":"HS-2025-0163","title":"Đăng ký khai sinh kết hợp thường trú","daysLeft":12,"date":"2025-03-17","severity":"normal"},)";
    // 100 MB of realistic deadlines.
    hostile::writeRepeated(file("100mb.json"), R"({"upcoming":[)", deadline,
                           (100u << 20) / deadline.size(), R"({}]})");
    hostile::writeRepeated(file("string-10mb.json"), R"({"theme":")", "x", 10u << 20, R"("})");
    hostile::writeRepeated(file("digits-10000.json"), R"({"overdueCount":)", "9", 10000, "}");
    hostile::writeRepeated(file("digits-10000-unknown-key.json"), R"({"note":)", "9", 10000, "}");
    hostile::writeRepeated(file("fraction-10000.json"), R"({"overdueCount":0.)", "0", 9999, "7}");
    hostile::writeFile(file("nul-in-string.json"), "{\"theme\":\"a\0b\"}"s);
    hostile::writeFile(file("nul-after-document.json"), "{\"theme\":\"dark\"}\0"s);
    hostile::writeFile(file("nul-escaped.json"), R"({"theme":"a\u0000b"})");
    hostile::writeFile(file("invalid-utf8-mid-file.json"),
                       "{\"theme\":\"d\xC3\x28rk\", \"overdueCount\": 1}");
    hostile::writeFile(file("bom.json"), "\xEF\xBB\xBF{\"theme\":\"dark\"}");
    hostile::writeFile(file("bom-twice.json"), "\xEF\xBB\xBF\xEF\xBB\xBF{\"theme\":\"dark\"}");
    // The worst shape for memory: every three bytes a plan row with a random identity. Just
    // under the cap, and one byte over it.
    const std::string head = R"({"plans":{"week":{"rows":[)", tail = "{}]}}}";
    const std::size_t rows = (cap - head.size() - tail.size()) / 3;
    hostile::writeRepeated(file("rows-at-cap.json"), head, "{},", rows, tail);
    const std::size_t atCap = head.size() + 3 * rows + tail.size();
    hostile::writeRepeated(file("rows-over-cap.json"), head, "{},", rows,
                           cat("{}", std::string(cap + 1 - atCap, ' '), "]}}}"));
    // A days map as large as the cap allows, and one of a million members.
    hostile::writeRepeated(file("days-at-cap.json"), R"({"days":{)", "", 0, "");
    {
      std::ofstream out(file("days-at-cap.json"), std::ios::binary | std::ios::app);
      std::size_t size = 9;
      for (unsigned i = 0;; ++i) {
        const std::string member = cat("\"", std::to_string(i), "\":{},");
        if (size + member.size() + 8 > cap) break;
        out << member;
        size += member.size();
      }
      out << R"("x":{}}})";
    }
    hostile::writeFile(file("days-million.json"), millionDays());
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static std::string file(const std::string& name) { return (*scratch_ / name).string(); }

  static std::string millionDays() {
    std::string json = R"({"days":{)";
    for (int i = 0; i < 1'000'000; ++i) json += cat("\"", std::to_string(i), R"(":{"count":1},)");
    json += R"("x":{}}})";
    return json;
  }

  // `timeline --snapshot FILE` at a fixed day, which must finish within the deadline and,
  // outside sanitizers, the host's memory budget.
  static support::Run timeline(const std::string& name) {
    auto run = hostile::runBounded({"timeline", "--snapshot", file(name), "--now",
                                    "2025-03-05T09:00", "--time-zone", "Asia/Ho_Chi_Minh"});
    ::testing::Test::RecordProperty("peak_kilobytes", std::to_string(run.peakKilobytes));
    EXPECT_FALSE(run.timedOut) << name;
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
    if (!support::underSanitizer) {
      EXPECT_LE(run.peakKilobytes, hostile::memoryBudgetKilobytes) << name;
    }
    return run;
  }

  static inline std::unique_ptr<support::TempDir> scratch_;
};

struct DocumentCase {
  std::string name;
  std::string file;
  std::string status;  // the expected status message; "" for a snapshot
  std::string shows;   // text the printed snapshot must hold
};

class HostileDocumentOutcome : public HostileDocument,
                               public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(HostileDocumentOutcome, EndsInItsOutcomeWithinTimeAndMemory) {
  const auto& c = GetParam();
  const auto run = timeline(c.file);
  EXPECT_EQ(hostile::statusOf(run), c.status) << run.out.substr(0, 300);
  EXPECT_EQ(hostile::hasSnapshot(run), c.status.empty());
  if (!c.shows.empty()) {
    EXPECT_NE(run.out.find(c.shows), std::string::npos) << run.out.substr(0, 300);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, HostileDocumentOutcome,
    ::testing::Values(
        // Longer than the cap: refused from its size, never read whole.
        DocumentCase{"Document100MB", "100mb.json", support::badFormat, ""},
        DocumentCase{"String10MB", "string-10mb.json", support::badFormat, ""},
        DocumentCase{"DaysMillionMembers", "days-million.json", support::badFormat, ""},
        DocumentCase{"RowsOneByteOverTheCap", "rows-over-cap.json", support::badFormat, ""},
        // Just under the cap, in the shapes that cost the most memory: decoded within budget.
        DocumentCase{"RowsJustUnderTheCap", "rows-at-cap.json", "", R"("rows":[{"id":")"},
        DocumentCase{"DaysJustUnderTheCap", "days-at-cap.json", "", R"("days":{"0":{)"},
        // A 10,000-digit integer decodes wherever it is; an integer field saturates.
        DocumentCase{"Digits10000", "digits-10000.json", "",
                     R"("overdueCount":9223372036854775807)"},
        DocumentCase{"Digits10000UnderUnknownKey", "digits-10000-unknown-key.json", "", ""},
        // A 10,000-digit fraction is a double, truncated toward zero.
        DocumentCase{"Fraction10000Digits", "fraction-10000.json", "", R"("overdueCount":0)"},
        // A raw NUL is a control character JSON refuses, also after the value; escaped it is text.
        DocumentCase{"NulInString", "nul-in-string.json", support::badFormat, ""},
        DocumentCase{"NulAfterDocument", "nul-after-document.json", support::badFormat, ""},
        DocumentCase{"NulEscaped", "nul-escaped.json", "", R"("theme":"a\u0000b")"},
        // Invalid UTF-8 fails the file read; with no shared defaults to fall back on: no data.
        DocumentCase{"InvalidUtf8MidFile", "invalid-utf8-mid-file.json", support::noData, ""},
        // One byte-order mark is stripped; a second one is not JSON.
        DocumentCase{"ByteOrderMark", "bom.json", "", R"("theme":"dark")"},
        DocumentCase{"ByteOrderMarkTwice", "bom-twice.json", support::badFormat, ""}),
    support::caseName);

// Where the cap refuses a document first, the decoder itself still gives its outcome in
// bounded time: the loader's cap is a memory budget, not the decoder's only defence.
TEST(HostileDecode, NestingOf100000FailsAtTheDepthLimit) {
  const std::string deep =
      cat(R"({"a":)", std::string(100'000, '['), std::string(100'000, ']'), "}");
  const auto start = std::chrono::steady_clock::now();
  const auto result = tazu::decodeSnapshot(deep);
  EXPECT_TRUE(std::holds_alternative<tazu::DecodeFailure>(result));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Objects too, and nesting under a key no record knows.
  std::string objects;
  for (int i = 0; i < 100'000; ++i) objects += R"({"x":)";
  objects += cat("1", std::string(100'000, '}'));
  EXPECT_TRUE(std::holds_alternative<tazu::DecodeFailure>(tazu::decodeSnapshot(objects)));
}

TEST(HostileDecode, MillionDaysAndTenMegabyteStringsDecode) {
  std::string days = R"({"days":{)";
  for (int i = 0; i < 1'000'000; ++i) days += cat("\"", std::to_string(i), R"(":{"count":1},)");
  days += cat(R"("x":{}},"theme":")", std::string(10u << 20, 'x'), R"("})");
  const auto start = std::chrono::steady_clock::now();
  const auto result = tazu::decodeSnapshot(days);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(support::underSanitizer ? 60 : 10));
  const auto* snapshot = std::get_if<tazu::WidgetSnapshot>(&result);
  ASSERT_NE(snapshot, nullptr);
  ASSERT_TRUE(snapshot->days.has_value());
  EXPECT_EQ(snapshot->days->size(), 1'000'001u);
  EXPECT_EQ(snapshot->theme->size(), 10u << 20);
}

// The cap holds for every read, also when the file grows or lies about its size: what is taken
// in never exceeds it by more than one byte.
TEST_F(HostileDocument, ReadStopsAtTheCapWithoutReadingTheFile) {
  const auto start = std::chrono::steady_clock::now();
  const auto read = platform::readUtf8Text(file("100mb.json"), cap);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  ASSERT_TRUE(std::holds_alternative<platform::ReadFailure>(read));
  EXPECT_EQ(std::get<platform::ReadFailure>(read), platform::ReadFailure::tooLarge);
  // A file whose size says nothing (the kernel's own files report 0) is cut at the cap too.
  const auto proc = platform::readUtf8Text("/proc/self/maps", 16);
  ASSERT_TRUE(std::holds_alternative<platform::ReadFailure>(proc));
  EXPECT_EQ(std::get<platform::ReadFailure>(proc), platform::ReadFailure::tooLarge);
}

}  // namespace
