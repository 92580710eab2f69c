// `tazu-widgets check [FILE] [--json]`: the snapshot doctor.
//
// Reads the device's snapshot as the loader does (the container's file, else the shared
// defaults entry), or FILE as the loader reads the container's file, and lists every place
// where the widgets will show something other than what the document says (app/doctor.h), at
// the day and zone of the global options (--now, --time-zone).
//
// Output on stdout, human-readable by default:
//   Snapshot: 5746 bytes from the file …/tazu-widget-snapshot.json in the container of group.vn.tazu.tazu
//   Checked for 2025-03-05T09:41:00+07:00
//   2 findings:
//     /theme is "Dark": read as light  [theme]
//     /days/x does not parse: the day is never shown  [date-key]
// With --json, one line: {"source":PATH|null,"bytes":N,"findings":[{"pointer":…,"rule":…,
// "message":…},…]}; the source is the file read, or the shared defaults file followed by
// "#tazu.widget.snapshot", or null when nothing could be read.
//
// Outcomes:
//   - no findings: exit 0;
//   - findings: exit 1;
//   - a document that does not decode at all: exit 1 with the widgets' own message "Lỗi định
//     dạng dữ liệu đồng bộ", the JSON reader's error and the byte offset it stopped at (counted
//     in the text after a leading byte-order mark); in JSON one finding, pointer "", rule
//     "undecodable", with an extra "offset". Text that is not UTF-8 is reported the same way,
//     at the offset of its first bad byte;
//   - nothing to read on the device, or an empty FILE: exit 1 with the loader's message (no app group, or no data) as one
//     finding, rule "no-app-group" or "no-data";
//   - a FILE that cannot be read: one line on stderr naming it, exit 1;
//   - a bad option value: exit 2.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "app/command.h"
#include "app/doctor.h"
#include "app/json.h"
#include "app/session.h"
#include "platform/foundation/text_file.h"
#include "storage/snapshot_loader.h"
#include "storage/snapshot_source.h"

namespace app {
namespace {


// The offset of the first byte that is not part of well-formed UTF-8, and the length of the
// text, both after a leading BOM.
std::pair<std::size_t, std::size_t> firstBadUtf8Byte(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  bytes.resize(platform::defaultMaxTextBytes);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const std::string_view text = platform::stripByteOrderMark(bytes);
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  for (const auto* p = begin; p < end;) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t length = platform::utf8SequenceLength(p, end);
    if (length == 0) return {static_cast<std::size_t>(p - begin), text.size()};
    p += length;
  }
  return {text.size(), text.size()};
}

CheckReport readFile(const std::string& file) {
  CheckReport input;
  input.source = file;
  input.sourceLine = "the file " + file;
  auto read = platform::readUtf8Text(file);
  if (auto* failure = std::get_if<platform::ReadFailure>(&read)) {
    if (*failure != platform::ReadFailure::invalidUtf8) {
      throw Failure(exitFailure,
                    "tazu-widgets: " + file + ": " + std::string(platform::describe(*failure)));
    }
    std::tie(input.offset, input.bytes) = firstBadUtf8Byte(file);
    input.instead = undecodableFinding("the text is not valid UTF-8", *input.offset);
    return input;
  }
  input.text = std::move(std::get<std::string>(read));
  input.bytes = input.text->size();
  if (input.text->empty()) {  // the loader does not decode an empty file
    input.text.reset();
    input.instead = tazu::DecodeFinding{"", "no-data", std::string(tazu::statusNoData)};
  }
  return input;
}

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int runCheck(const GlobalOptions& global, const std::optional<std::string>& file, bool asJson) {
  // The day and zone the semantic checks work at. A FILE needs no device.
  std::optional<Session> session;
  platform::TimeZone zone = platform::TimeZone::utc();
  platform::Date now{};
  if (file) {
    zone = timeZoneOption(global);
    now = nowOption(global, zone).value_or(platform::systemClock().now());
  } else {
    session.emplace(openSession(global));
    zone = session->timeZone();
    now = session->clock().now();
  }

  CheckReport input = file ? readFile(*file) : readDeviceSnapshot(session->process());
  completeCheck(input, tazu::DateModel{now, zone});
  const std::vector<tazu::DecodeFinding>& findings = input.findings;

  // Written as it is made: a document can give a finding for every few bytes.
  if (asJson) {
    json::Writer w{stdout};
    w.beginObject().key("source");
    if (input.source) {
      w.value(*input.source);
    } else {
      w.null();
    }
    w.field("bytes", input.bytes).key("findings").beginArray();
    for (const auto& f : findings) {
      w.beginObject().field("pointer", f.pointer).field("rule", f.rule).field("message", f.message);
      if (f.rule == "undecodable" && input.offset) w.field("offset", *input.offset);
      w.endObject();
    }
    w.endArray().endObject();
    w.flush();
    print("\n");
  } else {
    std::string out = "Snapshot: ";
    if (input.text || input.offset) out += std::to_string(input.bytes) + " bytes from ";
    out += input.sourceLine;
    out += "\nChecked for " + platform::formatISO8601(now, zone) + "\n";
    if (findings.empty()) {
      out += "No findings: the widgets show the snapshot as written.\n";
    } else if (input.instead || input.offset) {
      // Nothing decoded: the widgets show the message.
      const auto& f = findings.front();
      out += "The widgets show \"" + (f.rule == "undecodable" ? std::string(tazu::statusBadFormat) : f.message) + "\"";
      out += f.rule == "undecodable" ? ":\n  " + f.message.substr(tazu::statusBadFormat.size() + 2) + "\n"
                                     : " instead of any data.\n";
    } else {
      out += std::to_string(findings.size()) + (findings.size() == 1 ? " finding:\n" : " findings:\n");
      for (const auto& f : findings) {
        out += "  " + f.message + "  [" + f.rule + "]\n";
        if (out.size() >= (std::size_t{64} << 10)) {
          print(out);
          out.clear();
        }
      }
    }
    print(out);
  }
  return findings.empty() ? exitOk : exitFailure;
}

const bool registered = registerCommand(50, [](CLI::App& root, Context& ctx) {
  auto* sub = root.add_subcommand(
      "check",
      "Check the device's snapshot (or FILE): list every place where the widgets will show\n"
      "something other than what it says. Exit 0 without findings, 1 with findings or when it\n"
      "does not decode (\"Lỗi định dạng dữ liệu đồng bộ\", with the reader's error and offset).");
  auto file = std::make_shared<std::optional<std::string>>();
  auto asJson = std::make_shared<bool>(false);
  sub->add_option("FILE", *file, "A snapshot document to check instead of the device's");
  sub->add_flag("--json", *asJson,
                "Print {\"source\":…,\"bytes\":N,\"findings\":[{\"pointer\":…,\"rule\":…,\"message\":…}]}");
  sub->callback([&ctx, file, asJson] { ctx.exitCode = runCheck(ctx.global, *file, *asJson); });
});

}  // namespace
}  // namespace app
