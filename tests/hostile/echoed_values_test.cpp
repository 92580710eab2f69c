// Hostile option values that error lines echo: a 100 KB value in every option and argument that
// is refused ends in one line that shows at most 80 of its characters (its start and its end),
// and a value with line breaks or bytes that are not UTF-8 still gives one line of UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "platform/foundation/text_file.h"
#include "support/cli.h"
#include "support/names.h"

namespace {

using support::with;

// The child process gets this as a single argument, so it has to stay under that limit or the
// program would never start. Rows may append a few characters, as GalleryOut does with ".txt".
const std::string huge(100'000, '9');  // under the kernel's 128 KiB for one argument
// 39 + 1 + 40 = 80 characters, but 82 bytes, because the ellipsis takes three bytes in UTF-8.
const std::string shown = std::string(39, '9') + "\u2026" + std::string(40, '9');

struct EchoCase {
  std::string name;
  std::vector<std::string> args;
  // 2 where an option or argument is refused, 1 where `decode` takes the argument and then cannot
  // read the file.
  int exitCode;
  // Compared as a prefix. It includes the shortened value and, in some rows, the words after it,
  // such as " (known: ", which shows that the message goes on past the cut.
  std::string errStart;  // the line up to the echoed value
};

class HostileEchoedValue : public ::testing::TestWithParam<EchoCase> {};

TEST_P(HostileEchoedValue, IsCutInOneShortLine) {
  const auto& c = GetParam();
  const auto run = hostile::runBounded(c.args);
  // A run killed at the deadline has no exit code or message worth comparing, so the test stops
  // here.
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err.substr(0, 300);
  // rfind with position 0 tries only the start of the text, so a result of 0 means "begins with".
  // The failure text is itself cut to 300 bytes, in case the value was echoed whole.
  EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err.substr(0, 300);
  // The first line break must be the last byte. With empty output both sides are npos and agree,
  // so it is the prefix check that demands a message.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line";
  // Counted in bytes: the shortened value takes 82, leaving 318 for the wording and any list of
  // accepted names.
  EXPECT_LE(run.err.size(), 400u) << run.err.substr(0, 300);
  EXPECT_EQ(run.out, "");
}

// A widget the program knows, added to rows whose command needs one, so that the huge value is
// what gets refused.
const std::vector<std::string> calendar = {"--widget", "TazuCalendarWidget"};

// GalleryOut's prefix ends at the ellipsis because its value ends in ".txt", so the last 40
// characters are not all nines.
INSTANTIATE_TEST_SUITE_P(
    Options, HostileEchoedValue,
    ::testing::Values(
        EchoCase{"Now",
                 {"timeline", "--now", huge},
                 2,
                 "tazu-widgets: not an ISO 8601 date and time: " + shown},
        EchoCase{"TimeZone",
                 {"timeline", "--time-zone", huge},
                 2,
                 "tazu-widgets: unknown time zone: " + shown},
        EchoCase{"Device",
                 {"timeline", "--device", huge},
                 2,
                 "tazu-widgets: no such device folder: " + shown},
        EchoCase{"Bundle",
                 {"timeline", "--bundle", huge},
                 2,
                 "tazu-widgets: no such bundle folder: " + shown},
        EchoCase{"Widget",
                 {"tree", "--widget", huge, "--family", "small"},
                 2,
                 "tazu-widgets: unknown widget: " + shown + " (known: "},
        EchoCase{"Family", with({"tree", "--family", huge}, calendar), 2,
                 "tazu-widgets: unknown widget family: " + shown + " (use "},
        EchoCase{"ColorScheme", with({"render", "--color-scheme", huge, "--out", "/tmp"}, calendar),
                 2, "tazu-widgets: unknown colour scheme: " + shown + " (use "},
        EchoCase{"Os", with({"tree", "--family", "small", "--os", huge}, calendar), 2,
                 "tazu-widgets: not a system version: " + shown},
        EchoCase{"Screen", with({"tree", "--family", "small", "--screen", huge}, calendar), 2,
                 "tazu-widgets: unknown screen: " + shown + " (known: "},
        EchoCase{"Scale", with({"render", "--scale", huge, "--out", "/tmp"}, calendar), 2,
                 "tazu-widgets: scale must be a number from 1 to 8: " + shown},
        EchoCase{"Format", with({"render", "--format", huge, "--out", "/tmp"}, calendar), 2,
                 "tazu-widgets: unknown image format: " + shown + " (use "},
        EchoCase{"GalleryOut",
                 {"gallery", "--out", huge + ".txt"},
                 2,
                 "tazu-widgets: the gallery is written as .png or .html: " + std::string(39, '9') +
                     "\u2026"},
        EchoCase{"DecodedFile", {"decode", huge}, 1, "tazu-widgets: cannot read " + shown + ": "},
        EchoCase{"Port",
                 {"serve", "--port", huge},
                 2,
                 "tazu-widgets: --port takes a number, not '" + shown + "'"},
        EchoCase{"UnexpectedArgument",
                 {"timeline", huge},
                 2,
                 "tazu-widgets: unexpected argument '" + shown + "'"}),
    support::caseName);

TEST(HostileEchoedValue, LineBreaksAndBadBytesStayOnOneLineOfUtf8) {
  // In turn: ASCII line breaks, two bytes that never occur in UTF-8, and U+0085, a line break that
  // is valid UTF-8. Each \x escape ends only because "T" is not a hex digit; a following letter
  // from A to F would be absorbed into it.
  for (const std::string& zone :
       {std::string("Asia/\nTokyo\r\n"), std::string("Asia/\xff\xfeTokyo"),
        std::string("Asia/\xc2\x85Tokyo")}) {
    const auto run = hostile::runBounded({"timeline", "--time-zone", zone});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    // The check for '\n' would not notice a bare carriage return.
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    EXPECT_TRUE(platform::isValidUtf8(run.err)) << run.err;
    // Stops at "Asia/", leaving open how the bytes after it are shown.
    EXPECT_EQ(run.err.rfind("tazu-widgets: unknown time zone: Asia/", 0), 0u) << run.err;
  }
}

}  // namespace
