// `tazu-widgets check [FILE] [--json]`: the snapshot doctor.
//
// Reads the device's snapshot as the loader does (the container's file, else the shared
// defaults entry), or FILE exactly as the loader reads the container's file (`--snapshot FILE
// check` is the same check; "-" reads standard input), and lists every place where the widgets
// will show something other than what the document says (app/doctor.h), at the day and zone of
// the global options (--now, --time-zone).
//
// Output on stdout, human-readable by default:
//   Snapshot: 5746 bytes from the file …/tazu-widget-snapshot.json in the container of
//   group.vn.tazu.tazu Checked for 2025-03-05T09:41:00+07:00 2 findings:
//     /theme is "Dark": read as light  [theme]
//     /days/x does not parse: the day is never shown  [date-key]
// or, when nothing decodes, what the widgets show instead and why:
//   The widgets show "Lỗi định dạng dữ liệu đồng bộ":
//     the text is 200000 bytes, over the cap of 65536 bytes  [too-large]
// With --json, one line: {"source":PATH|null,"bytes":N,"findings":[{"pointer":…,"rule":…,
// "message":…},…]}; the source is the file read (or refused), or the shared defaults file
// followed by "#tazu.widget.snapshot", or null when nothing could be read; a finding of rule
// "undecodable" or "unreadable" (not UTF-8) has an extra "offset", one of rule "too-large" an
// extra "cap".
//
// Outcomes (exit codes):
//   0  no findings;
//   1  findings: the widgets show the snapshot, but not quite as written;
//   3  nothing the widgets can use: one finding saying which status message they show and why,
//      rule "unreadable", "too-large", "undecodable", "no-app-group" or "no-data" (app/doctor.h);
//   2  a bad option value, or FILE given with --snapshot.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/command_line.h"
#include "app/doctor.h"
#include "app/errors.h"
#include "app/json.h"
#include "app/output.h"
#include "app/session.h"
#include "storage/snapshot_loader.h"

namespace app {
namespace {

// Both reports are written as they are made: a document can give a finding for every few bytes.
void printJson(const CheckReport& input) {
  json::Writer w{stdout};
  w.beginObject().key("source");
  if (input.source) {
    w.value(*input.source);
  } else {
    w.null();
  }
  w.field("bytes", input.bytes).key("findings").beginArray();
  for (const auto f : input.findings) {
    w.beginObject().field("pointer", f.pointer).field("rule", f.rule).field("message", f.message);
    if (input.instead && f.rule == input.instead->finding.rule) {
      if (input.instead->offset) w.field("offset", *input.instead->offset);
      if (input.instead->cap) w.field("cap", *input.instead->cap);
    }
    w.endObject();
  }
  w.endArray().endObject();
  w.flush();  // a failed write shows in stdout's error state, which main checks
  print("\n");
}

void printText(const CheckReport& input, const std::string& checkedFor) {
  std::string out = "Snapshot: ";
  if (input.sized) out += std::to_string(input.bytes) + " bytes from ";
  out += input.sourceLine;
  out += "\nChecked for " + checkedFor + "\n";
  const auto& findings = input.findings;
  if (findings.empty()) {
    out += "No findings: the widgets show the snapshot as written.\n";
  } else if (input.instead) {
    // Nothing decoded: the widgets show the message, for the reason after it.
    const auto& f = input.instead->finding;
    const std::string_view status = input.instead->status;
    out += "The widgets show \"" + std::string(status) + "\":\n  " +
           f.message.substr(status.size() + 2) + "  [" + f.rule + "]\n";
  } else {
    out +=
        std::to_string(findings.size()) + (findings.size() == 1 ? " finding:\n" : " findings:\n");
    print(out);
    out.clear();
    std::string line;
    for (const auto f : findings) {
      line.assign("  ").append(f.message).append("  [").append(f.rule).append("]\n");
      print(line);
    }
  }
  print(out);
}

int runCheck(const GlobalOptions& global, const std::optional<std::string>& file, bool asJson) {
  if (file && global.snapshot) {
    throw Failure(exitUsage, "check FILE and --snapshot both name a snapshot: give one");
  }
  // FILE is read exactly as --snapshot FILE would have the loader read it.
  GlobalOptions options = global;
  if (file) options.snapshot = *file;
  const Session session = openSession(options, Warnings::keep);
  for (const auto& warning : session.warnings()) {
    if (!warning.aboutSnapshot) warn(warning.message);  // the snapshot's state is the finding
  }
  const platform::Date now = session.clock().now();
  CheckReport input = readDeviceSnapshot(session.process(), options.snapshot);
  completeCheck(input, tazu::DateModel{now, session.timeZone()});
  if (asJson) {
    printJson(input);
  } else {
    printText(input, platform::formatISO8601(now, session.timeZone()));
  }
  if (input.instead) return exitNothingUsable;
  return input.findings.empty() ? exitOk : exitFailure;
}

}  // namespace

void addCheckCommand(CLI::App& root, Context& ctx) {
  addCommand(
      root, "check",
      "Check the device's snapshot (or FILE, read exactly as the container's file; - for standard\n"
      "input): list every place where the widgets will show something other than what it says,\n"
      "or, when nothing decodes, the status message they show and why.\n"
      "Exit 0 without findings, 1 with findings, 3 when the widgets can use nothing (rule\n"
      "unreadable, too-large, undecodable, no-app-group or no-data), 2 for a usage error.",
      [&ctx](CommandDefinition& command) {
        auto file = std::make_shared<std::optional<std::string>>();
        auto asJson = std::make_shared<bool>(false);
        command.option(
            "FILE", *file,
            "A snapshot document to check instead of the device's (- for standard input)");
        command.flag(
            "--json", *asJson,
            "Print "
            "{\"source\":…,\"bytes\":N,\"findings\":[{\"pointer\":…,\"rule\":…,\"message\":…}]}");
        command.callback(
            [&ctx, file, asJson] { ctx.exitCode = runCheck(ctx.global, *file, *asJson); });
      });
}

}  // namespace app
