// What keeps the output and only warns (a missing --snapshot file, a device without a bundle, a
// bundle without an Info.plist), what `resolve` says it read, and the one thing that stops every
// drawing command: a missing Inter font.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/device.h"
#include "support/names.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::noAppGroup;
using support::noData;
using support::with;

// The `with` helper puts these four strings in front of a command, so the clock and zone are set
// before it. StandInFont also relies on the count: `args[demo.size()]` is element 4, the command's
// name.
const std::vector<std::string> demo = {"--now", "2025-03-05T09:41", "--time-zone",
                                       "Asia/Ho_Chi_Minh"};

// The environment is taken by value so the leak checker's setting can be appended to the caller's
// variables. The deadline bounds a command that would otherwise keep running, such as `serve`; a
// test can then read `timedOut`.
support::Run runCli(const std::vector<std::string>& args,
                    std::vector<std::string> environment = {}) {
  // Without this setting a sanitizer build can list the suppressions it used on stderr, and the
  // tests here compare stderr exactly.
  environment.push_back("LSAN_OPTIONS=print_suppressions=0");
  return support::run(args, {.environment = environment, .deadline = std::chrono::seconds(60)});
}

// One run of `timeline` with a global option that leads to a warning. The placeholders may stand
// in both `args` and `warning`, because the real paths are known only once the test has made its
// folders.
struct WarningCase {
  std::string name;
  std::vector<std::string>
      args;             // DEVICE and DIR are replaced by an empty device and a scratch folder
  std::string warning;  // after "tazu-widgets: warning: "
  std::string shows;    // the status message the timeline still answers with
};

// The fixture holds no state. The device and the scratch folder are made in the test body, so the
// cases share nothing on disk.
class KeptOutput : public testing::TestWithParam<WarningCase> {};

TEST_P(KeptOutput, WarnsOnceAndAnswersAsTheWidgetsWould) {
  const auto& c = GetParam();
  const support::DeviceTree device;
  const support::TempDir dir;
  fs::create_directories(device.root() / "Other");
  // Puts the real paths in place of the placeholders, in arguments and in the expected warning
  // alike. The match is case-sensitive, so `--device DEVICE` keeps its option name and changes
  // only its value.
  const auto fill = [&](std::string text) {
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"DEVICE", device.root().string()},
          {"DIR", dir.path().string()}}) {
      // The search starts again from the beginning after each replacement, so the inserted path
      // must not contain the placeholder itself.
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from))
        text.replace(at, from.size(), to);
    }
    return text;
  };
  std::vector<std::string> args = demo;
  for (const auto& arg : c.args) args.push_back(fill(arg));
  // Global options go before the command, so `timeline` is appended last.
  const auto r = runCli(with(args, {"timeline"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Comparing the whole of stderr proves two things at once: the warning has this wording, and
  // nothing else was printed beside it.
  EXPECT_EQ(r.err, "tazu-widgets: warning: " + fill(c.warning) + "\n");
  EXPECT_NE(r.out.find("\"statusMessage\":\"" + c.shows + "\""), std::string::npos) << r.out;
}

// The three cases end in two different messages: a missing snapshot answers `noData`, while a
// device or bundle that yields no app group answers `noAppGroup`.
INSTANTIATE_TEST_SUITE_P(
    Warnings, KeptOutput,
    testing::Values(WarningCase{"missingSnapshot",
                                {"--snapshot", "DIR/none.json"},
                                "--snapshot DIR/none.json does not exist: the widgets show \"" +
                                    noData + "\"",
                                noData},
                    WarningCase{"deviceWithoutBundle",
                                {"--device", "DEVICE"},
                                "--device DEVICE holds no extension bundle (TazuWidget.appex, or "
                                "an app's PlugIns/*.appex): "
                                "no profile, Info.plist or entitlements to read",
                                noAppGroup},
                    WarningCase{"bundleWithoutInfoPlist",
                                {"--device", "DEVICE", "--bundle", "DEVICE/Other"},
                                "--bundle DEVICE/Other has no readable Info.plist: no bundle "
                                "identifier and no ALTAppGroups",
                                noAppGroup}),
    support::caseName);

// The same missing file that `timeline` answers with a warning and exit code 0 gives exit code 3
// here, with stderr left empty.
TEST(KeptOutput, CheckReportsAMissingFileAsItsFindingNotAsAWarning) {
  const support::TempDir dir;
  const auto r = runCli(with(demo, {"--snapshot", (dir / "none.json").string(), "check"}));
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, "");
}

TEST(Resolve, SaysWhatItReadAndWhetherItParsed) {
  support::DeviceTree device;
  support::ProfileSpec damaged;
  // The entitlements themselves are well formed, so the missing end of the plist is what makes the
  // profile unparsed.
  damaged.entitlementsXml =
      support::entitlementsXml(std::vector<std::string>{"group.vn.tazu.tazu"});
  damaged.closePlist = false;  // no "</plist>": the profile contributes nothing
  device.profile(support::profileBytes(damaged));
  device.write(device.bundle() / "Info.plist", "not a property list");
  // Both groups are granted, but only the second is given a container folder below. That separates
  // `granted` from `container` in the output.
  device.entitle({"group.vn.tazu.tazu", "group.with.folder"});
  const fs::path folder = device.container("F", "group.with.folder");
  // The default candidate is `group.` followed by the base bundle id: `vn.tazu.tazu` gives
  // `group.vn.tazu.tazu`. It is granted but has no folder, so its container is null and it is
  // still the chosen id.
  const auto r =
      runCli({"--device", device.root().string(), "--base-bundle-id", "vn.tazu.tazu", "resolve"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string bundle = device.bundle().string();
  EXPECT_EQ(
      r.out,
      R"({"bundle":")" + bundle + R"(","profile":{"path":")" + bundle +
          R"(/embedded.mobileprovision","parsed":false},"infoPlist":{"path":")" + bundle +
          R"(/Info.plist","parsed":false},"candidates":[)"
          R"({"id":"group.vn.tazu.tazu","source":"default","granted":true,"container":null}],)"
          R"("appGroupId":"group.vn.tazu.tazu"})"
          "\n");

  // Without either file, both paths are null; a granted group with a folder names it.
  fs::remove(device.bundle() / "embedded.mobileprovision");
  // Both files have to go, since a file that is present but unreadable is still reported with its
  // path and `"parsed":false`, as in the first run.
  fs::remove(device.bundle() / "Info.plist");
  // Base id `with.folder` gives `group.with.folder`, the granted group that does have a folder.
  const auto bare =
      runCli({"--device", device.root().string(), "--base-bundle-id", "with.folder", "resolve"});
  EXPECT_EQ(bare.out,
            R"({"bundle":")" + bundle +
                R"(","profile":{"path":null,"parsed":false},)"
                R"("infoPlist":{"path":null,"parsed":false},"candidates":[)"
                R"({"id":"group.with.folder","source":"default","granted":true,"container":")" +
                folder.string() +
                R"("}],"appGroupId":"group.with.folder"})"
                "\n")
      << bare.err;
}

// A fontconfig setup that knows no fonts at all.
struct NoFonts {
  // Must stay declared before `variable`: members are initialised in declaration order, and the
  // next initialiser writes the configuration file into this folder.
  support::TempDir dir;
  // A ready `NAME=value` string for the environment. The configuration names a cache folder but no
  // font folder, and the cache lies in the scratch folder so that the machine's own cache is not
  // used.
  std::string variable =
      "FONTCONFIG_FILE=" +
      dir.write("fonts.conf",
                "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                "<fontconfig><cachedir>" +
                    (dir.path() / "cache").string() + "</cachedir></fontconfig>\n");
};

TEST(StandInFont, MissingStopsEveryDrawingCommandWithOneLineNamingThePackage) {
  const NoFonts fonts;
  const support::TempDir out;
  const std::string line =
      "tazu-widgets: the font Inter is not installed: install the Debian package fonts-inter (the "
      "widgets are "
      "measured and drawn with it)\n";
  // `tree` and `serve` write no image file, `render` and `gallery` would write into `out`. Port 0
  // asks the system for a free port, so the `serve` case cannot collide with a port in use.
  for (const auto& args :
       {with(demo, {"tree", "--widget", "TazuPlanWeekWidget", "--family", "medium"}),
        with(demo, {"render", "--out", out.path().string()}),
        with(demo, {"gallery", "--out", (out / "g.png").string()}),
        with(demo, {"serve", "--port", "0"})}) {
    const auto r = runCli(args, {fonts.variable});
    // A `serve` that started in spite of the missing font would go on running until the deadline,
    // and this check would name that as the reason.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << args[demo.size()];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, line);
  }
  // The font is missed before output is written: neither `render` nor `gallery` leaves a partial
  // file behind.
  EXPECT_TRUE(fs::is_empty(out.path()));
  // Commands that do not draw do not need it.
  EXPECT_EQ(runCli(with(demo, {"timeline"}), {fonts.variable}).exitCode, 0);
}

}  // namespace
