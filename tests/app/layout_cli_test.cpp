// `tazu-widgets layout`: any view document laid out by the platform's rules; every widget's tree
// laid out again gives back its frames, and a bad document is one line naming where it is bad.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::readFile;
using support::TempDir;

// Runs the layout command on view documents and checks the frames, text and files that come out.
// One test strips the frames from what tree prints and expects layout to work out the same ones
// again; the others use small documents to pin centring, margins, text cutting, output formats and
// the nesting limit. A fault in the document gives exit code 1 and a JSON pointer to the place,
// while a fault in the options gives 2. Tests that write their own document hold it in a Written,
// which keeps its directory and path together.
support::Run runCli(const std::vector<std::string>& args) { return support::run(args); }

// A fixed moment and zone, placed before the subcommand, so the trees do not change with the day
// the test is run.
const std::vector<std::string> example = {"--now", "2025-03-05T09:41", "--time-zone",
                                          "Asia/Ho_Chi_Minh"};

// The text of `key`'s value in one line of JSON: from after `"key":` to the end of that value,
// for the last keys of an object ("overflow", "root").
std::string after(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  // The 3 is the two quotes and the colon: for "root" that is 4 + 3 = 7 characters. The result
  // runs to the end of the text, closing brace included, so the piece after "overflow" also holds
  // a root that follows it.
  return json.substr(at + key.size() + 3);
}

std::string sizeOption(const std::string& tree) {
  // A font's size has the same key but is a plain number, so only the object with width and height
  // matches. {"width":338,"height":158} becomes 338x158, the form --size takes.
  const std::regex size(R"re("size":\{"width":([0-9.]+),"height":([0-9.]+)\})re");
  std::smatch match;
  if (!std::regex_search(tree, match, size)) return {};
  return match[1].str() + "x" + match[2].str();
}

// Every widget in every family, at a system with margins and one without: its tree, frames
// removed, laid out again at its size and system gives back every frame and field exactly.
TEST(LayoutCommand, EveryWidgetsTreeComesBackExactly) {
  // The plan widgets are listed without small, which leaves nine pairs of widget and family, each
  // run on two systems.
  const std::vector<std::pair<std::string, std::vector<std::string>>> bundle = {
      {"TazuCalendarWidget", {"small", "medium", "large"}},
      {"TazuPlanWeekWidget", {"medium", "large"}},
      {"TazuPlanMonthWidget", {"medium", "large"}},
      {"TazuPlanSuddenWidget", {"medium", "large"}}};
  const TempDir dir;
  // The comma before the key goes too, so the JSON stays valid:
  // {"type":"color","frame":{...},"fill":...} becomes {"type":"color","fill":...}. The pattern
  // stops at the first closing brace, so a frame must hold plain numbers and no nested object. A
  // view whose type is "frame" is left alone, since there the word is a value.
  const std::regex frames(R"re(,"frame":\{[^}]*\})re");
  for (const char* os : {"18.0", "16.4"}) {
    for (const auto& [kind, families] : bundle) {
      for (const auto& family : families) {
        const std::string name = kind + " " + family + " " + os;
        auto args = example;
        args.insert(args.end(), {"tree", "--widget", kind, "--family", family, "--os", os});
        const auto tree = runCli(args);
        ASSERT_EQ(tree.exitCode, 0) << name << ": " << tree.err;
        const std::string stripped = std::regex_replace(tree.out, frames, "");
        // If the pattern missed a frame, the test stops here, before layout could be given a
        // position it is meant to work out.
        ASSERT_EQ(stripped.find("\"x\":"), std::string::npos) << name;
        const std::string document = dir.write(kind + family + os + ".json", stripped);

        // The whole tree output is passed, not just its root. The size has to come from the
        // unstripped run because layout would otherwise use its own default, and the system must
        // match because margins depend on it.
        const auto laidOut =
            runCli({"layout", document, "--size", sizeOption(tree.out), "--os", os});
        ASSERT_EQ(laidOut.exitCode, 0) << name << ": " << laidOut.err;
        EXPECT_EQ(after(laidOut.out, "overflow"), after(tree.out, "overflow")) << name;
        EXPECT_EQ(after(laidOut.out, "root"), after(tree.out, "root")) << name;
      }
    }
  }
}

// dir must stay declared before path: members are initialised in the order of declaration, and
// path is what writing into dir returns.
struct Written {
  TempDir dir;
  std::string path;
  explicit Written(const std::string& document) : path(dir.write("view.json", document)) {}
};

TEST(LayoutCommand, RootIsOfferedTheSizeAndCentredWithoutMargins) {
  const Written doc(R"({"type":"frame","width":100,"height":50,"id":"box",)"
                    R"("children":[{"type":"color","fill":"#ff0000"}]})");
  const auto r = runCli({"layout", doc.path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // With no --size the root is offered 338 by 158. A box of 100 by 50 is centred in it at x = (338
  // - 100) / 2 = 119 and y = (158 - 50) / 2 = 54, and the colour inside fills the box, so it has
  // the same frame. Lengths that were not given are printed as null, and the alignment as its
  // default.
  EXPECT_EQ(r.out,
            R"({"size":{"width":338,"height":158},"overflow":null,"root":)"
            R"({"type":"frame","id":"box","frame":{"x":119,"y":54,"width":100,"height":50},)"
            R"("width":100,"height":50,"minWidth":null,"idealWidth":null,"maxWidth":null,)"
            R"("minHeight":null,"idealHeight":null,"maxHeight":null,"alignment":"center",)"
            R"("children":[{"type":"color","frame":{"x":119,"y":54,"width":100,"height":50},)"
            R"("fill":"#ff0000"}]}})"
            "\n");
}

TEST(LayoutCommand, From17ItIsFramedAsAWidget) {
  // The id marks the view inside the background, so its frame can be found in the output by plain
  // text search.
  const Written doc(R"({"type":"containerBackground","fill":"#0000ff","children":[)"
                    R"({"type":"color","fill":"clear","id":"content"}]})");
  const auto framed = runCli({"layout", doc.path, "--size", "158x158", "--os", "17.0"});
  ASSERT_EQ(framed.exitCode, 0) << framed.err;
  // Margins of 16 on each side leave 158 - 2 * 16 = 126 for the content. On 16.4 the same document
  // gives it the full 158, starting at 0.
  EXPECT_NE(framed.out.find(R"("id":"content","frame":{"x":16,"y":16,"width":126,"height":126})"),
            std::string::npos)
      << framed.out;
  const auto before = runCli({"layout", doc.path, "--size", "158x158", "--os", "16.4"});
  ASSERT_EQ(before.exitCode, 0) << before.err;
  EXPECT_NE(before.out.find(R"("id":"content","frame":{"x":0,"y":0,"width":158,"height":158})"),
            std::string::npos)
      << before.out;
}

TEST(LayoutCommand, ATextCutToTheHeightItIsOffered) {
  // Two lines of 12-point text need 28.6 points; offered 20, it shows one, cut.
  const Written doc(R"({"type":"text","text":"Báo cáo tình hình giải quyết hồ sơ tháng ba",)"
                    R"("font":{"size":12,"weight":"semibold"}})");
  const auto r = runCli({"layout", doc.path, "--size", "120x20"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(R"("truncated":true)"), std::string::npos) << r.out;
  // The content still holds the full text, although what is shown is cut.
  EXPECT_NE(r.out.find(R"("content":"Báo cáo tình hình giải quyết hồ sơ tháng ba")"),
            std::string::npos)
      << r.out;
  std::smatch height;
  // The document's own size also has a height, but "overflow" follows it; requiring "text" right
  // after the brace picks the frame of the text view.
  ASSERT_TRUE(std::regex_search(r.out, height, std::regex(R"re("height":([0-9.]+)\},"text")re")));
  EXPECT_LT(std::stod(height[1].str()), 20) << r.out;  // one line
}

TEST(LayoutCommand, DrawsAndWritesFiles) {
  const Written doc(R"({"type":"padding","insets":[4,4,4,4],"children":[)"
                    R"({"type":"circle","fill":"#10b981"}]})");
  const fs::path png = doc.dir.path() / "view.png";
  // With --out the image goes to the file and standard output stays empty; the SVG below has no
  // --out and is printed instead.
  const auto drawn = runCli({"layout", doc.path, "--format", "png", "--scale", "2", "--out",
                             png.string(), "--color-scheme", "dark"});
  ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
  EXPECT_EQ(drawn.out, "");
  EXPECT_EQ(readFile(png).rfind("\x89PNG\r\n\x1a\n", 0), 0u);

  const auto svg = runCli({"layout", doc.path, "--format", "svg"});
  ASSERT_EQ(svg.exitCode, 0) << svg.err;
  EXPECT_NE(svg.out.find("<svg"), std::string::npos);

  const fs::path json = doc.dir.path() / "view-laid-out.json";
  // With no --format the result is the laid-out JSON, here written to a file and checked by how it
  // begins.
  const auto written = runCli({"layout", doc.path, "--out", json.string()});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(readFile(json).rfind(R"({"size":{"width":338,"height":158},)", 0), 0u);
}

struct BadCase {
  std::string name;
  std::string document;
  std::string error;  // after "tazu-widgets: FILE at "
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// Failures then show the case's name instead of a dump of its fields.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadDocument : public testing::TestWithParam<BadCase> {};

// The whole of standard error is compared, so a second message or an extra line fails the case.
TEST_P(BadDocument, OneLineNamesTheFirstBadPlace) {
  const auto& c = GetParam();
  const Written doc(c.document);
  const auto r = runCli({"layout", doc.path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tazu-widgets: " + doc.path + " at " + c.error + "\n");
}

// Places are JSON pointers: /children/1/type is the type of the second child, and "" is the
// document itself. A missing key is reported at the place where it would stand, as in /type. The
// NotJson text is 22 bytes long, so byte 22 is its end, where a value was still due. The lambda
// gives each case its name, which GoogleTest needs to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Documents, BadDocument,
    testing::Values(
        BadCase{
            "NotJson", R"({"type":"text","text":)",
            R"("": not JSON (The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc.) at byte 22)"},
        BadCase{"NotAnObject", "[1]", R"("": a view (an object) was expected, not an array)"},
        BadCase{"NoType", R"({"text":"a"})", R"("/type": is missing: a type string is required)"},
        BadCase{
            "UnknownType",
            R"({"type":"vstack","children":[{"type":"text","text":"a"},{"type":"button"}]})",
            R"("/children/1/type": "button" is not a view type (vstack, hstack, text, spacer, divider, clip, circle, color, frame, padding, background, containerBackground, widgetURL))"},
        BadCase{"WrongFieldType", R"({"type":"text","text":"a","font":{"size":"12"}})",
                R"("/font/size": a number was expected, not a string)"},
        BadCase{"WrongLength",
                R"({"type":"frame","maxWidth":"wide","children":[{"type":"spacer"}]})",
                R"("/maxWidth": a length (a number or "infinity") was expected, not a string)"},
        BadCase{"IdNotAString", R"({"type":"divider","id":7})",
                R"("/id": a string was expected, not a number)"},
        BadCase{"ChildrenNotAnArray", R"({"type":"hstack","children":{}})",
                R"("/children": an array of views was expected, not an object)"},
        BadCase{"TwoChildrenInAFrame",
                R"({"type":"frame","children":[{"type":"spacer"},{"type":"spacer"}]})",
                R"("/children": a frame holds exactly one view, not 2)"},
        BadCase{"ChildrenOfAText", R"({"type":"text","text":"a","children":[{"type":"spacer"}]})",
                R"("/children": a text holds no views)"},
        BadCase{"StackAlignmentOfTheOtherAxis", R"({"type":"vstack","alignment":"top"})",
                R"("/alignment": "top" is not one of leading, center, trailing)"},
        BadCase{"BadColour", R"({"type":"color","fill":"red"})",
                R"("/fill": "red" is not a colour (#rrggbb, #rrggbbaa or clear))"},
        BadCase{"LineLimitZero", R"({"type":"text","text":"a","lineLimit":0})",
                R"("/lineLimit": a line limit is a whole number, 1 or more)"},
        BadCase{"ThreeInsets",
                R"({"type":"padding","insets":[1,2,3],"children":[{"type":"spacer"}]})",
                R"("/insets": four lengths [top, leading, bottom, trailing] were expected)"},
        BadCase{"UrlMissing", R"({"type":"widgetURL","children":[{"type":"spacer"}]})",
                R"("/url": is missing: a url string is required)"},
        // A whole `tree` output: pointers into its "root".
        BadCase{"InATreeOutput",
                R"({"widget":"W","root":{"type":"vstack","children":[{"type":"text"}]}})",
                R"("/root/children/0/text": is missing: a text string is required)"}),
    [](const auto& row) { return row.param.name; });

// 256 views in one another nest 512 arrays and objects, as deep as a document may be.
TEST(LayoutCommand, ADocumentNestsAtMost512ArraysAndObjects) {
  // nested(1) is the spacer alone, one level deep. Each padding around it adds two levels, its
  // object and its children array, so the depth is 2 * views - 1: 511 for 256 views, which is
  // read, and 513 for 257, which is refused.
  const auto nested = [](int views) {
    std::string document = R"({"type":"spacer"})";
    for (int i = 1; i < views; ++i)
      document = R"({"type":"padding","children":[)" + document + "]}";
    return document;
  };
  const Written deepest(nested(256));
  const auto read = runCli({"layout", deepest.path});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  const Written deeper(nested(257));
  const auto refused = runCli({"layout", deeper.path});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find(" at \"\": not JSON (The JSON document was too deep"),
            std::string::npos)
      << refused.err;
}

TEST(LayoutCommand, BadOptionsAndUnreadableFiles) {
  const Written doc(R"({"type":"spacer"})");
  // The first element is spelt out as a vector so that the outer braces are deduced as a list of
  // vectors. args[3] is the bad value in each row, which names the row in a failure.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"layout", doc.path, "--size", "0x10"},
        {"layout", doc.path, "--size", "338"},
        {"layout", doc.path, "--size", "2000x10"},
        {"layout", doc.path, "--format", "gif"},
        {"layout", doc.path, "--scale", "9"},
        {"layout", doc.path, "--os", "soon"},
        {"layout", doc.path, "--color-scheme", "blue"}}) {
    const auto r = runCli(args);
    EXPECT_EQ(r.exitCode, 2) << args[3];
    // One line break means the message is a single line, with no usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  const auto missing = runCli({"layout", (doc.dir.path() / "none.json").string()});
  EXPECT_EQ(missing.exitCode, 1);
  // Only the start is compared, up to the colon after the path; the reason that follows is left
  // open.
  EXPECT_EQ(missing.err.rfind("tazu-widgets: " + (doc.dir.path() / "none.json").string() + ": ", 0),
            0u)
      << missing.err;
  // An output file that cannot be made: the system's reason, nothing on stdout.
  const std::string out = (doc.dir.path() / "none" / "x.json").string();
  const auto unwritable = runCli({"layout", doc.path, "--out", out});
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_EQ(unwritable.out, "");
  EXPECT_EQ(unwritable.err, "tazu-widgets: cannot write " + out + ": No such file or directory\n");
}

}  // namespace
