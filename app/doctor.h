// The snapshot doctor: every place where a widget will show something other than what the
// snapshot's writer meant, each with its JSON Pointer, a rule and what the widget shows instead.
//
// Two kinds of finding, in this order:
//   1. the decoder's own (snapshot/diagnostics.h, rules listed in snapshot/decode.h): a value of
//      the wrong type, an unknown or repeated key, a dropped list or map;
//   2. the meaning of what did decode, which needs the widget calendar at the entry's day and
//      zone (rules below).
// A clean document gives no finding at all.
//
// Semantic rules (K a date key as written, D the day it names):
//   "date-key"        a `days` key, or the `date` of `nearest` or an upcoming deadline, that is
//                     not a date key. `days`: the day is never shown and never counted; an
//                     upcoming deadline keeps its stored daysLeft; `nearest` gives no phrase.
//   "date-rollover"   a key or date naming a day that does not exist (2025-02-30): the
//                     calendar rolls it over to the next real one (2025-03-02).
//   "date-key-form"   a `days` key that names a real day but is not written "%04d-%02d-%02d"
//                     (2025-3-5): the grid looks days up by their written key, so its dot is
//                     never shown (it still counts towards the overdue total).
//   "severity"        a stored severity other than overdue, urgent, normal and plan: its dot is
//                     green and it never becomes urgent; only a passed day makes it overdue.
//   "negative-count"  a `days` count or `overdueCount` below 0: it lowers the overdue total (a
//                     day not yet past counts only once it has passed).
//   "overdue-count-ignored"
//                     `overdueCount` beside `days`, when it disagrees with the total the
//                     widget counts from `days` both at the entry's day and at the day of
//                     `generatedAt` (a host app that writes both consistently is not told).
//   "theme"           a `theme` other than exactly "dark" or "light": read as light.
//   "duplicate-id"    two plan rows of one section with one `id`, or two upcoming deadlines
//                     with one code, date and title: on the device, views with one identity
//                     may be drawn in each other's place.
//   "rows-cut"        a plan section with more rows than any widget shows (9): the rest are
//                     shown only through the section's own `overflow` count.
//   "no-progress"     a plan section with rows whose `total` is below 1: no progress line.
//
//   app::Diagnosis d = app::diagnose(text, tazu::DateModel{now, zone});
//   if (d.failure) ...;                      // not a snapshot at all: `statusBadFormat`
//   for (const auto f : d.findings) ...;     // {pointer, rule, message}
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date_model.h"
#include "platform/foundation/text_file.h"
#include "snapshot/decode.h"
#include "snapshot/diagnostics.h"
#include "snapshot/snapshot.h"
#include "storage/snapshot_source.h"

namespace app {

struct Diagnosis {
  std::optional<tazu::DecodeFailure> failure;  // the document does not decode: no findings
  tazu::FindingList findings;
};

// Decodes `text` with a findings sink and adds the semantic findings at `model`'s day.
Diagnosis diagnose(std::string_view text, const tazu::DateModel& model);

// Adds the semantic findings of a decoded snapshot to `out`.
void addSemanticFindings(tazu::FindingList& out, const tazu::WidgetSnapshot& snapshot,
                         const tazu::DateModel& model);

// How a date key reads: as written, a real day written otherwise, a rolled-over day, or not
// at all. `day` is the key of the day it names (absent for `unparsable`).
struct KeyReading {
  enum Form { canonical, otherForm, rollsOver, unparsable } form;
  std::optional<std::string> day;
};
KeyReading readDateKey(std::string_view text, const tazu::DateModel& model);

// What the widgets show instead of a snapshot, when no text decodes, as the check's one finding
// (pointer ""): the status message, then what led to it. Rules, in the loader's order:
//   "no-app-group"  the app group has no container or no shared defaults;
//   "unreadable"    the file cannot be read (a stand-in file, FILE or --snapshot, that is missing;
//                   any file that is not a regular file, cannot be opened, leads out of its
//                   container or is not UTF-8, with the offset of the first bad byte) and no
//                   shared defaults text stands in: "no data";
//   "no-data"       the container holds no file and the shared defaults no text, or the text is
//                   empty;
//   "too-large"     the text is longer than the cap (its length and the cap are named): "bad
//                   format", without looking further;
//   "undecodable"   the text is not a snapshot document: "bad format", with the reader's reason
//                   and the offset it stopped at.
// Message: "<status message>: <reason>".
struct Outcome {
  std::string_view status;  // the status message the widgets show
  tazu::DecodeFinding finding;
  // For tools: where an undecodable or non-UTF-8 text went wrong; a too-large text's cap.
  std::optional<std::size_t> offset;
  std::optional<std::size_t> cap;
};

// One check of a snapshot: where it was read, how large it was, and what was found.
struct CheckReport {
  std::string sourceLine;             // the storage facts, for people (describeSource)
  std::optional<std::string> source;  // the file read (the defaults file + "#key"), for tools
  std::optional<std::string> text;    // the text to decode
  std::uintmax_t bytes = 0;           // its length, or the length of what was refused
  bool sized = false;                 // whether the text's length is told (it was read or refused)
  std::optional<Outcome> instead;     // no text decodes: what the widgets show instead
  // The offset of `instead` (kept here too for the preview page).
  std::optional<std::size_t> offset;
  tazu::FindingList findings;  // after completeCheck
};

// Finds the text the loader of `process` would decode, as locateSnapshotText does. With
// `standIn`, the process reads a stand-in file (--snapshot, or check's FILE, as given) and the
// report names it so: "-" for tools, "standard input" for people.
CheckReport readDeviceSnapshot(const platform::ExtensionProcess& process,
                               const std::optional<std::string>& standIn = std::nullopt);

// Decodes the report's text, if any, and fills in `findings` (`instead` alone when nothing
// decodes).
void completeCheck(CheckReport& report, const tazu::DateModel& model);

// `statusBadFormat` as a finding: "Lỗi định dạng dữ liệu đồng bộ: <reason> (byte N)".
tazu::DecodeFinding undecodableFinding(std::string_view reason, std::size_t offset);

// The offset of the first byte of `file` (read up to the snapshot cap) that is not part of
// well-formed UTF-8, counted after a leading byte-order mark; the text's length when there is
// none.
std::size_t firstBadUtf8Byte(const std::filesystem::path& file);

// Why `path` could not be read, in the system's words where it gives them ("No such file or
// directory", "Permission denied", "not a regular file", "not valid UTF-8 (byte 6)").
std::string readFailureReason(const std::filesystem::path& path, platform::ReadFailure failure);

// The storage facts of a load in one line: "the file F in the container of G", "key K of the
// shared defaults of G (F)", or why there was nothing to read; a stand-in file is named by
// `standIn` ("the file x.json", "standard input").
std::string describeSource(const tazu::SnapshotSource& source,
                           const std::optional<std::string>& standIn = std::nullopt);

}  // namespace app
