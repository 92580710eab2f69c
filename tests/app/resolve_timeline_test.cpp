// `tazu-widgets resolve` and `timeline`: their JSON, the global options and their errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/device.h"
#include "support/names.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using support::badFormat;
using support::noAppGroup;
using support::noData;
using support::run;
using support::with;

// Runs the resolve and timeline commands and compares their JSON, exit codes and error lines with
// literal expectations. The resolve tests compare the whole output, so the order of keys and
// candidates counts. The timeline tests pass a fixed moment and zone, because the dates would
// otherwise follow the clock, and pick single values out with a small text search. Devices are
// either the example in the source tree or trees built for one test. Missing data is expected as a
// status message with exit code 0, while a bad option value is expected to give exit code 2.
const std::vector<std::string> demo = {"--now", "2025-03-05T09:41", "--time-zone",
                                       "Asia/Ho_Chi_Minh"};

// The text after `"key":` up to the end of its value (a string, or the rest of the object).
std::optional<std::string> field(const std::string& json, const std::string& key) {
  // The opening quote is part of the marker, so a search for date does not stop at reloadDate.
  const std::string marker = "\"" + key + "\":";
  const auto at = json.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + marker.size();
  // A string ends at the next quote and is not unescaped, so this suits only values without
  // escaped quotes.
  if (json[start] == '"') return json.substr(start + 1, json.find('"', start + 1) - start - 1);
  // Anything else runs up to the last closing brace of the text, which is right only for the final
  // member: {"a":1,"b":{"c":2}} gives {"c":2} for b, but 1,"b":{"c":2} for a.
  return json.substr(start, json.rfind('}') - start);
}

// With no --device option the example device is used. The group from the profile is granted and
// has a container; the two candidates formed with the team identifier are listed after it as
// neither granted nor present, so the first becomes appGroupId.
TEST(Resolve, ExampleDevice) {
  const auto r = run({"resolve"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string device = std::string(TAZU_SOURCE_DIR) + "/examples/device";
  const std::string bundle = device + "/TazuWidget.appex";
  EXPECT_EQ(
      r.out,
      R"({"bundle":")" + bundle + R"(","profile":{"path":")" + bundle +
          R"(/embedded.mobileprovision","parsed":true},"infoPlist":{"path":")" + bundle +
          R"(/Info.plist","parsed":true},)"
          R"("candidates":[{"id":"group.vn.tazu.tazu","source":"profile","granted":true,"container":")" +
          device +
          R"(/Containers/Shared/AppGroup/6F2A1C3E-8B4D-4E7A-9C15-2D3B4A5F6E70"},)"
          R"({"id":"group.vn.tazu.tazu.T3AZU5W1DG","source":"team","granted":false,"container":null},)"
          R"({"id":"group.T3AZU5W1DG.vn.tazu.tazu","source":"team","granted":false,"container":null}],)"
          R"("teamIdentifier":"T3AZU5W1DG","appGroupId":"group.vn.tazu.tazu"})"
          "\n");
}

// An empty team string must add no team candidates, leaving just the two groups from the profile.
TEST(Resolve, BaseBundleIdOverrideAndEmptyTeam) {
  support::DeviceTree device;
  device.info(support::infoSpec("com.acme.app.TazuWidget"));
  support::ProfileSpec desc;
  desc.teamIdentifierXml = "<array><string></string></array>";
  // The entitlements name group.x second, yet the expected output lists it first and selects it.
  desc.entitlementsXml =
      support::entitlementsXml(std::vector<std::string>{"group.com.acme.app", "group.x"});
  device.profile(support::profileBytes(desc));
  const auto r =
      run({"--device", device.root().string(), "--base-bundle-id", "com.acme.app", "resolve"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Both granted by the profile, neither with a folder on this device.
  const std::string bundle = device.bundle().string();
  EXPECT_EQ(
      r.out,
      R"({"bundle":")" + bundle + R"(","profile":{"path":")" + bundle +
          R"(/embedded.mobileprovision","parsed":true},"infoPlist":{"path":")" + bundle +
          R"(/Info.plist","parsed":true},)"
          R"("candidates":[{"id":"group.x","source":"profile","granted":true,"container":null},)"
          R"({"id":"group.com.acme.app","source":"profile","granted":true,"container":null}],)"
          R"("teamIdentifier":"","appGroupId":"group.x"})"
          "\n");
}

TEST(Timeline, ExampleDeviceAtTheDemoMoment) {
  const auto r = run(with(demo, {"timeline"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Only the start is compared here; the snapshot itself is checked against the decode command
  // below. The reload falls one hour after the entry, from 09:41 to 10:41.
  EXPECT_EQ(r.out.rfind(R"({"request":"timeline","date":"2025-03-05T09:41:00+07:00",)"
                        R"("reloadDate":"2025-03-05T10:41:00+07:00","snapshot":{)",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(field(r.out, "statusMessage"), std::nullopt);

  // The embedded snapshot is printed as `decode` prints the container's file.
  const auto decoded = run({"decode", "examples/tazu-widget-snapshot.json"});
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  // This works because snapshot is the last member of the object. The newline is added back since
  // field stops before the outer brace, and a missing snapshot becomes an empty string that cannot
  // match.
  EXPECT_EQ(field(r.out, "snapshot").value_or("") + "\n", decoded.out);
}

// Neither kind carries a reloadDate: a placeholder has just its date, and in a snapshot request
// the snapshot follows the date directly.
TEST(Timeline, RequestKinds) {
  const auto placeholder = run(with(demo, {"timeline", "--request", "placeholder"}));
  EXPECT_EQ(placeholder.exitCode, 0) << placeholder.err;
  EXPECT_EQ(placeholder.out,
            "{\"request\":\"placeholder\",\"date\":\"2025-03-05T09:41:00+07:00\"}\n");

  const auto snapshot = run(with(demo, {"timeline", "--request", "snapshot"}));
  EXPECT_EQ(snapshot.exitCode, 0) << snapshot.err;
  EXPECT_EQ(snapshot.out.rfind(
                R"({"request":"snapshot","date":"2025-03-05T09:41:00+07:00","snapshot":{)", 0),
            0u)
      << snapshot.out;
}

// All three states of the file exit with 0 and keep the hourly reload; they differ only in whether
// a status message or a snapshot follows. The undecodable row is valid JSON of the wrong shape, an
// array instead of an object.
TEST(Timeline, SnapshotFileStandsInForTheContainer) {
  support::DeviceTree scratch;
  struct Row {
    const char* name;
    std::optional<std::string> contents;  // none: the file does not exist
    std::string expected;                 // the output after "date"
  };
  const std::vector<Row> rows = {
      {"missing", std::nullopt,
       R"("reloadDate":"2025-03-05T10:41:00+07:00","statusMessage":")" + noData + "\"}"},
      {"undecodable", "[]",
       R"("reloadDate":"2025-03-05T10:41:00+07:00","statusMessage":")" + badFormat + "\"}"},
      {"decodable", R"({"theme":"dark"})",
       R"("reloadDate":"2025-03-05T10:41:00+07:00","snapshot":{"theme":"dark"}})"},
  };
  for (const auto& row : rows) {
    const fs::path file = scratch.root() / (std::string(row.name) + ".json");
    // The missing row writes nothing, so its path names a file that does not exist.
    if (row.contents) scratch.write(file, *row.contents);
    // An empty device: the stand-in needs no entitlement and no container.
    const auto r = run(
        with(demo, {"--device", scratch.root().string(), "--snapshot", file.string(), "timeline"}));
    EXPECT_EQ(r.exitCode, 0) << row.name << r.err;
    EXPECT_EQ(r.out,
              R"({"request":"timeline","date":"2025-03-05T09:41:00+07:00",)" + row.expected + "\n")
        << row.name;
  }
}

// The device has an Info.plist but no profile is written, so nothing grants a group. That is
// reported in the entry, not as a failed run.
TEST(Timeline, DeviceWithoutAppGroupAccessGivesNoAppGroup) {
  support::DeviceTree device;
  device.info(support::infoSpec("vn.tazu.tazu.TazuWidget"));
  const auto r = run(with(demo, {"--device", device.root().string(), "timeline"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(field(r.out, "statusMessage"), noAppGroup);
}

TEST(Timeline, BundleOptionReplacesTheSearch) {
  support::DeviceTree device;  // its own bundle is not signed for any group
  device.info(support::infoSpec("vn.tazu.tazu.TazuWidget"));
  const std::string exampleBundle =
      std::string(TAZU_SOURCE_DIR) + "/examples/device/TazuWidget.appex";
  const auto r =
      run(with(demo, {"--device", device.root().string(), "--bundle", exampleBundle, "resolve"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Granted by the example's entitlements, but this device has no container: an empty location.
  EXPECT_NE(r.out.find(R"("appGroupId":"group.vn.tazu.tazu")"), std::string::npos) << r.out;
  // The previous test gets noAppGroup from a device set up the same way, so noData here shows that
  // the entitlements came from the --bundle option while the container was still sought on the
  // device.
  const auto t =
      run(with(demo, {"--device", device.root().string(), "--bundle", exampleBundle, "timeline"}));
  EXPECT_EQ(field(t.out, "statusMessage"), noData);
}

// The reload is one hour after the entry or the next local midnight, whichever comes first: 23:30
// gives 00:00, not 00:30. The hour is elapsed time, so the first 23:30 in Santiago, at -03:00,
// reloads at the second 23:30, at -04:00.
TEST(Timeline, NowAndZoneForms) {
  struct Row {
    std::vector<std::string> options;
    const char* date;
    const char* reload;
  };
  const std::vector<Row> rows = {
      {{"--now", "2025-03-05T23:30", "--time-zone", "Asia/Ho_Chi_Minh"},
       "2025-03-05T23:30:00+07:00",
       "2025-03-06T00:00:00+07:00"},
      {{"--now", "2025-03-05T23:30:15", "--time-zone", "Asia/Ho_Chi_Minh"},
       "2025-03-05T23:30:15+07:00",
       "2025-03-06T00:00:00+07:00"},
      {{"--now", "2025-03-05T16:30Z", "--time-zone", "Asia/Ho_Chi_Minh"},
       "2025-03-05T23:30:00+07:00",
       "2025-03-06T00:00:00+07:00"},
      {{"--now", "2025-03-05T12:30:00-04:00", "--time-zone", "Asia/Ho_Chi_Minh"},
       "2025-03-05T23:30:00+07:00",
       "2025-03-06T00:00:00+07:00"},
      // Santiago repeats 23:00–23:59 on 4 April 2026: local time takes the first, an offset picks.
      {{"--now", "2026-04-04T23:30", "--time-zone", "America/Santiago"},
       "2026-04-04T23:30:00-03:00",
       "2026-04-04T23:30:00-04:00"},
      {{"--now", "2026-04-04T23:30-04:00", "--time-zone", "America/Santiago"},
       "2026-04-04T23:30:00-04:00",
       "2026-04-05T00:00:00-04:00"},
      // Sao Paulo skips 00:00–00:59 on 4 November 2018: a skipped local time moves to the
      // transition.
      {{"--now", "2018-11-04T00:30", "--time-zone", "America/Sao_Paulo"},
       "2018-11-04T01:00:00-02:00",
       "2018-11-04T02:00:00-02:00"},
  };
  for (const auto& row : rows) {
    // The snapshot file is absent on purpose: the dates do not depend on having data, and no
    // device content can affect the rows.
    const auto r = run(with(row.options, {"--snapshot", "/nonexistent/x.json", "timeline"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(field(r.out, "date"), row.date) << row.options[1];
    EXPECT_EQ(field(r.out, "reloadDate"), row.reload) << row.options[1];
  }
}

TEST(Timeline, ZoneComesFromTzWithoutTheOption) {
  const char* saved = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. The optional keeps an
  // unset TZ apart from an empty one.
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("TZ", "America/Sao_Paulo", 1);
  const auto r = run({"--now", "2025-03-05T09:41", "timeline", "--request", "placeholder"});
  // The variable belongs to the whole test process, so it is put back before later tests start the
  // program.
  if (previous) {
    ::setenv("TZ", previous->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  EXPECT_EQ(r.out, "{\"request\":\"placeholder\",\"date\":\"2025-03-05T09:41:00-03:00\"}\n")
      << r.err;
}

TEST(Timeline, BadOptionValuesAreUsageErrorsNamingTheValue) {
  struct Row {
    std::vector<std::string> args;
    std::string named;  // must appear in the one line on stderr
  };
  // The dates cover a missing time, month 13, 29 February in a common year, hour 24, fractional
  // seconds, an offset of 25 hours and trailing text. One of them goes to resolve, which prints no
  // date, so --now is checked there as well.
  const std::vector<Row> rows = {
      {{"--time-zone", "Mars/Olympus", "timeline"}, "Mars/Olympus"},
      {{"--now", "yesterday", "timeline"}, "yesterday"},
      {{"--now", "2025-03-05", "timeline"}, "2025-03-05"},
      {{"--now", "2025-13-01T00:00", "timeline"}, "2025-13-01T00:00"},
      {{"--now", "2025-02-29T10:00", "timeline"}, "2025-02-29T10:00"},
      {{"--now", "2025-03-05T24:00", "timeline"}, "2025-03-05T24:00"},
      {{"--now", "2025-03-05T10:00:00.5", "timeline"}, "2025-03-05T10:00:00.5"},
      {{"--now", "2025-03-05T10:00+25:00", "timeline"}, "2025-03-05T10:00+25:00"},
      {{"--now", "2025-03-05T10:00Zjunk", "resolve"}, "2025-03-05T10:00Zjunk"},
      {{"--device", "/nonexistent/device", "resolve"}, "/nonexistent/device"},
      {{"--bundle", "/nonexistent/bundle", "timeline"}, "/nonexistent/bundle"},
      {{"timeline", "--request", "widget"}, "widget"},
  };
  for (const auto& row : rows) {
    const auto r = run(row.args);
    EXPECT_EQ(r.exitCode, 2) << row.named;
    EXPECT_EQ(r.out, "") << row.named;
    EXPECT_NE(r.err.find(row.named), std::string::npos) << r.err;
    // The first newline must also be the last character, so the message is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// Takes a fingerprint of the tree before and after every request kind and a resolve, so a command
// that writes to the device it reads is caught. The exit codes are checked too, since a run that
// failed early would leave the tree unchanged without proving anything.
TEST(Timeline, DeviceIsUnchanged) {
  const support::DeviceTree device(support::exampleDevice);
  const auto before = device.fingerprint();
  for (const auto* request : {"timeline", "snapshot", "placeholder"}) {
    const auto r =
        run(with(demo, {"--device", device.root().string(), "timeline", "--request", request}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(run({"--device", device.root().string(), "resolve"}).exitCode, 0);
  EXPECT_EQ(device.fingerprint(), before);
}

}  // namespace
