// The snapshot doctor's semantic checks and the storage facts of a load.
#include "app/doctor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include "app/errors.h"
#include "app/json.h"
#include "app/session.h"
#include "app/standard_input.h"
#include "calendar/summary.h"
#include "plans/plan_widget_view.h"
#include "storage/snapshot_loader.h"

namespace app {
namespace {

constexpr int kMostRowsShown = tazu::planRowLimit(platform::WidgetFamily::systemLarge);

bool isKnownSeverity(std::string_view word) {
  return word == "overdue" || word == "urgent" || word == "normal" || word == "plan";
}

// The semantic findings go into the decoder's list.
using Findings = tazu::FindingList;

std::string pointer(std::initializer_list<std::string_view> tokens) {
  std::string p;
  for (const auto token : tokens) tazu::appendPointerToken(p, token);
  return p;
}

std::string child(std::string p, std::string_view token) {
  tazu::appendPointerToken(p, token);
  return p;
}

// Findings about a deadline's `date`: not a key, or a day that rolls over.
void checkDeadlineDate(Findings& out, const std::string& at, std::string_view date,
                       std::string_view whenUnparsable, const tazu::DateModel& model) {
  const KeyReading reading = readDateKey(date, model);
  const std::string p = child(at, "date");
  if (reading.form == KeyReading::unparsable) {
    out.add(p, "date-key", whenUnparsable);
  } else if (reading.form == KeyReading::rollsOver) {
    out.add(p, "date-rollover", " is not a real day: it rolls over to " + *reading.day);
  }
}

void checkSeverity(Findings& out, const std::string& at, std::string_view severity,
                   std::string_view passed) {
  if (isKnownSeverity(severity)) return;
  std::string rest = " is " + json::quote(severity) +
                     ", not overdue, urgent, normal or plan: its dot is green until the ";
  rest += passed;
  rest += " has passed";
  out.add(child(at, "severity"), "severity", rest);
}

// The day `generatedAt` names, when it reads as a date and time or starts with a date key.
std::optional<platform::Date> generatedDay(const tazu::WidgetSnapshot& snapshot,
                                           const tazu::DateModel& model,
                                           const platform::TimeZone& zone) {
  if (!snapshot.generatedAt) return std::nullopt;
  const std::string_view text = *snapshot.generatedAt;
  if (auto at = parseNow(text, zone)) return at;
  return model.parseISOKey(text.substr(0, text.find_first_of("T t")));
}

void checkDays(Findings& out, const tazu::WidgetSnapshot& snapshot, const tazu::DateModel& model,
               const platform::TimeZone& zone) {
  if (snapshot.days) {
    for (const auto& [key, info] : *snapshot.days) {
      const std::string at = pointer({"days", key});
      const KeyReading reading = readDateKey(key, model);
      // Only a key written as the grid writes it gets a dot, so only then does its severity
      // reach the screen; any key that parses counts towards the overdue total.
      switch (reading.form) {
        case KeyReading::unparsable:
          out.add(at, "date-key", " does not parse: the day is never shown");
          continue;
        case KeyReading::rollsOver:
          out.add(at, "date-rollover", " is not a real day: it rolls over to " + *reading.day);
          break;
        case KeyReading::otherForm:
          out.add(at, "date-key-form",
                  " is not written as " + *reading.day + ": its dot is never shown");
          break;
        case KeyReading::canonical: checkSeverity(out, at, info.severity, "day"); break;
      }
      if (info.count < 0 && info.severity != "plan") {
        // Only a day that has passed counts towards the total.
        const auto left = model.liveDaysLeft(key);
        out.add(
            child(at, "count"), "negative-count",
            " is " + std::to_string(info.count) +
                (left && *left < 0 ? ": it lowers the overdue total"
                                   : ": it will lower the overdue total once the day has passed"));
      }
    }
  }

  if (!snapshot.overdueCount) return;
  if (!snapshot.days) {
    if (*snapshot.overdueCount < 0) {
      out.add("/overdueCount", "negative-count",
              " is " + std::to_string(*snapshot.overdueCount) + ": read as no overdue records");
    }
    return;
  }
  // The widget counts from `days`. A writer whose own count agrees with its `days` when it
  // wrote them (or today) loses nothing by it.
  const std::int64_t stored = *snapshot.overdueCount;
  if (tazu::overdueTotal(snapshot, model) == stored) return;
  if (const auto generated = generatedDay(snapshot, model, zone)) {
    if (tazu::overdueTotal(snapshot, tazu::DateModel{*generated, zone}) == stored) return;
  }
  out.add("/overdueCount", "overdue-count-ignored", " is ignored while /days is present");
}

void checkUpcoming(Findings& out, const tazu::WidgetSnapshot& snapshot,
                   const tazu::DateModel& model) {
  if (snapshot.nearest) {
    const auto& nearest = *snapshot.nearest;
    checkDeadlineDate(out, "/nearest", nearest.date,
                      " does not parse: the stored daysLeft " + std::to_string(nearest.daysLeft) +
                          " is never used, so it gives no nearest phrase",
                      model);
  }
  if (!snapshot.upcoming) return;
  std::map<std::string, std::size_t> firstWithId;
  for (std::size_t i = 0; i < snapshot.upcoming->size(); ++i) {
    const auto& item = (*snapshot.upcoming)[i];
    const std::string at = pointer({"upcoming", std::to_string(i)});
    checkDeadlineDate(
        out, at, item.date,
        " does not parse: the stored daysLeft " + std::to_string(item.daysLeft) + " is used",
        model);
    checkSeverity(out, at, item.severity, "deadline");
    const auto [first, inserted] = firstWithId.emplace(item.id(), i);
    if (!inserted) {
      out.add(at, "duplicate-id",
              " has the code, date and title of /upcoming/" + std::to_string(first->second) +
                  ": on the device one may be drawn in place of the other");
    }
  }
}

template <class Section>
void checkSection(Findings& out, const std::optional<Section>& section, std::string_view name) {
  if (!section) return;
  const std::string at = pointer({"plans", name});
  const std::string rows = child(at, "rows");
  std::map<std::string, std::size_t> firstWithId;
  for (std::size_t i = 0; i < section->rows.size(); ++i) {
    const auto& row = section->rows[i];
    const auto [first, inserted] = firstWithId.emplace(row.id, i);
    if (!inserted) {
      out.add(child(child(rows, std::to_string(i)), "id"), "duplicate-id",
              " " + json::quote(row.id) + " is also the id of " +
                  child(rows, std::to_string(first->second)) +
                  ": on the device one row may be drawn in place of the other");
    }
  }
  const auto count = section->rows.size();
  if (count > static_cast<std::size_t>(kMostRowsShown)) {
    out.add(rows, "rows-cut",
            " holds " + std::to_string(count) + " rows: the widgets show at most " +
                std::to_string(kMostRowsShown) + "; the other " +
                std::to_string(count - static_cast<std::size_t>(kMostRowsShown)) +
                " appear only in the count of " + child(at, "overflow"));
  }
  if (count > 0 && section->total < 1) {
    out.add(child(at, "total"), "no-progress",
            " is " + std::to_string(section->total) + " while the section has " +
                std::to_string(count) + (count == 1 ? " row" : " rows") +
                ": no progress line is shown");
  }
}

// Where a finding's pointer sits in the snapshot's declared field order (and, under /plans, the
// section order); the whole document first, keys no record lists last.
int fieldRank(std::string_view pointer) {
  static constexpr std::string_view fields[] = {"generatedAt", "theme",    "days", "overdueCount",
                                                "nearest",     "upcoming", "plans"};
  static constexpr std::string_view sections[] = {"week", "month", "sudden"};
  const auto token = [&](std::size_t n) {
    std::string_view rest = pointer;
    for (std::size_t i = 0; i <= n; ++i) {
      if (rest.empty() || rest.front() != '/') return std::string_view{};
      rest.remove_prefix(1);
      const std::string_view t = rest.substr(0, rest.find('/'));
      if (i == n) return t;
      rest.remove_prefix(t.size());
    }
    return std::string_view{};
  };
  if (pointer.empty()) return -1;
  int rank = 7 * 4;
  for (int i = 0; i < 7; ++i) {
    if (token(0) == fields[i]) rank = i * 4;
  }
  if (rank == 6 * 4) {
    for (int i = 0; i < 3; ++i) {
      if (token(1) == sections[i]) rank += i + 1;
    }
  }
  return rank;
}

}  // namespace

KeyReading readDateKey(std::string_view text, const tazu::DateModel& model) {
  const auto at = model.parseISOKey(text);
  if (!at) return {KeyReading::unparsable, std::nullopt};
  std::string named = model.key(*at);
  if (named == text) return {KeyReading::canonical, std::move(named)};

  // It parsed, so it is three pieces of digits; whether they name a real day as written.
  std::int64_t fields[3] = {};
  std::size_t count = 0;
  std::string_view rest = text;
  while (!rest.empty() && count < 3) {
    const std::size_t dash = rest.find('-');
    const std::string_view piece = rest.substr(0, dash);
    rest = dash == std::string_view::npos ? std::string_view{} : rest.substr(dash + 1);
    if (piece.empty()) continue;
    fields[count++] = tazu::detail::parseKeyPiece(piece).value_or(0);
  }
  namespace chrono = std::chrono;
  const bool real = fields[0] <= 32767 && fields[1] >= 1 && fields[1] <= 12 && fields[2] >= 1 &&
                    fields[2] <= 31 &&
                    chrono::year_month_day{chrono::year{static_cast<int>(fields[0])},
                                           chrono::month{static_cast<unsigned>(fields[1])},
                                           chrono::day{static_cast<unsigned>(fields[2])}}
                        .ok();
  return {real ? KeyReading::otherForm : KeyReading::rollsOver, std::move(named)};
}

void addSemanticFindings(tazu::FindingList& out, const tazu::WidgetSnapshot& snapshot,
                         const tazu::DateModel& model) {
  const platform::TimeZone zone = model.calendar().timeZone();
  if (snapshot.theme && *snapshot.theme != "dark" && *snapshot.theme != "light") {
    out.add("/theme", "theme", " is " + json::quote(*snapshot.theme) + ": read as light");
  }
  checkDays(out, snapshot, model, zone);
  checkUpcoming(out, snapshot, model);
  if (snapshot.plans) {
    checkSection(out, snapshot.plans->week, "week");
    checkSection(out, snapshot.plans->month, "month");
    checkSection(out, snapshot.plans->sudden, "sudden");
  }
}

Diagnosis diagnose(std::string_view text, const tazu::DateModel& model) {
  Diagnosis diagnosis;
  tazu::DecodeDiagnostics sink;
  auto decoded = tazu::decodeSnapshot(text, &sink);
  if (auto* failure = std::get_if<tazu::DecodeFailure>(&decoded)) {
    diagnosis.failure = std::move(*failure);
    return diagnosis;
  }
  diagnosis.findings = sink.take();
  addSemanticFindings(diagnosis.findings, std::get<tazu::WidgetSnapshot>(decoded), model);
  // Field by field in declared order; within a field the decoder's findings (document order)
  // come before what the calendar makes of the values.
  diagnosis.findings.stableSortBy([](const tazu::FindingView& f) { return fieldRank(f.pointer); });
  return diagnosis;
}

tazu::DecodeFinding undecodableFinding(std::string_view reason, std::size_t offset) {
  return {"", "undecodable",
          std::string(tazu::statusBadFormat) + ": " + std::string(reason) + " (byte " +
              std::to_string(offset) + ")"};
}

std::size_t firstBadUtf8Byte(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(platform::defaultMaxTextBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const std::string_view text = platform::stripByteOrderMark(bytes);
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  for (const auto* p = begin; p < end;) {
    const std::size_t length = *p < 0x80 ? 1 : platform::utf8SequenceLength(p, end);
    if (length == 0) return static_cast<std::size_t>(p - begin);
    p += length;
  }
  return text.size();
}

std::string readFailureReason(const std::filesystem::path& path, platform::ReadFailure failure) {
  switch (failure) {
    case platform::ReadFailure::missing: return systemReason(ENOENT);
    case platform::ReadFailure::notRegular: return "not a regular file";
    case platform::ReadFailure::tooLarge: return "too large";
    case platform::ReadFailure::invalidUtf8:
      return "not valid UTF-8 (byte " + std::to_string(firstBadUtf8Byte(path)) + ")";
    case platform::ReadFailure::unreadable: break;
  }
  // The system's reason, when opening it fails; a file that opens was refused for leading out
  // of its container.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return systemReason(errno);
  ::close(fd);
  return "a link that leads out of its container";
}

namespace {

// The one finding of a check that decodes nothing.
Outcome outcome(std::string_view status, const char* rule, std::string_view reason) {
  return {status,
          {"", rule, std::string(status) + ": " + std::string(reason)},
          std::nullopt,
          std::nullopt};
}

std::string byteCount(std::uintmax_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

}  // namespace

CheckReport readDeviceSnapshot(const platform::ExtensionProcess& process,
                               const std::optional<std::string>& standIn) {
  using tazu::SnapshotOrigin;
  tazu::SnapshotSource found = tazu::locateSnapshotText(process);
  CheckReport report;
  const std::optional<std::string> phrase =
      standIn ? std::optional(isStandardInput(*standIn) ? std::string("standard input")
                                                        : "the file " + *standIn)
              : std::nullopt;
  report.sourceLine = describeSource(found, phrase);
  const std::string key(tazu::snapshotDefaultsKey);
  // The file as tools name it ("-" for standard input), and as people do.
  const std::string fileName = standIn      ? *standIn
                               : found.file ? found.file->string()
                                            : std::string(tazu::snapshotFileName);
  const std::string fileText = standIn ? displayName(*standIn) : fileName;
  const std::string defaultsName =
      found.defaultsFile ? found.defaultsFile->string() + "#" + key : std::string();
  const std::string defaultsText = "the shared defaults of " + found.groupId;

  if (found.text) {
    report.source = found.origin == SnapshotOrigin::sharedDefaults ? defaultsName : fileName;
    report.bytes = found.text->size();
    report.sized = true;
    report.text = std::move(found.text);
    return report;
  }

  const std::string_view message = found.statusMessage.value_or(tazu::statusNoData);
  if (message == tazu::statusNoAppGroup) {
    report.instead =
        outcome(message, "no-app-group",
                "the app group " + found.groupId +
                    (found.hasContainer ? " has no shared defaults" : " has no container"));
  } else if (found.overCap) {
    const bool inFile = found.overCap->origin == SnapshotOrigin::containerFile;
    report.source = inFile ? fileName : defaultsName;
    report.bytes = found.overCap->bytes;
    report.sized = true;
    report.instead = outcome(message, "too-large",
                             (inFile ? "the text is " : "the text under " + key + " is ") +
                                 byteCount(found.overCap->bytes) + ", over the cap of " +
                                 byteCount(found.overCap->cap));
    report.instead->cap = found.overCap->cap;
  } else if (found.origin != SnapshotOrigin::none) {
    // The text was there, and empty; an empty file does not fall back.
    const bool inFile = found.origin == SnapshotOrigin::containerFile;
    report.source = inFile ? fileName : defaultsName;
    report.sized = true;
    report.instead = outcome(message, "no-data",
                             inFile ? "the text is empty" : "the text under " + key + " is empty");
  } else if (found.fileFailure && found.file &&
             (standIn || *found.fileFailure != platform::ReadFailure::missing)) {
    // A file that is there (or was named) but cannot be read, and nothing to fall back on.
    report.source = fileName;
    std::string reason = fileText + ": " + readFailureReason(*found.file, *found.fileFailure);
    if (*found.fileFailure == platform::ReadFailure::invalidUtf8) {
      std::error_code error;
      const auto size = std::filesystem::file_size(*found.file, error);
      report.bytes = error ? 0 : size;
      report.offset = firstBadUtf8Byte(*found.file);
    }
    if (!standIn) reason += ", and " + defaultsText + " hold no text under " + key;
    report.instead = outcome(message, "unreadable", reason);
    report.instead->offset = report.offset;
  } else {
    report.instead = outcome(message, "no-data",
                             found.file ? "there is no " + fileName + ", and " + defaultsText +
                                              " hold no text under " + key
                                        : "the container of " + found.groupId + " has no folder");
  }
  return report;
}

void completeCheck(CheckReport& report, const tazu::DateModel& model) {
  report.findings.clear();
  if (report.instead) report.findings.add(report.instead->finding);
  if (!report.text) return;
  Diagnosis diagnosis = diagnose(*report.text, model);
  if (diagnosis.failure) {
    report.offset = diagnosis.failure->offset;
    report.instead =
        Outcome{tazu::statusBadFormat,
                undecodableFinding(diagnosis.failure->reason, diagnosis.failure->offset),
                diagnosis.failure->offset, std::nullopt};
    report.findings.add(report.instead->finding);
  } else {
    report.findings = std::move(diagnosis.findings);
  }
}

std::string describeSource(const tazu::SnapshotSource& source,
                           const std::optional<std::string>& standIn) {
  using tazu::SnapshotOrigin;
  const auto fileText = [&] {
    if (standIn) return *standIn;
    return source.file ? source.file->string() : std::string(tazu::snapshotFileName);
  };
  const auto why = [](platform::ReadFailure failure) -> std::string {
    switch (failure) {
      case platform::ReadFailure::missing: return "missing";
      case platform::ReadFailure::notRegular: return "not a regular file";
      case platform::ReadFailure::unreadable: return "unreadable";
      case platform::ReadFailure::tooLarge: return "over the cap";
      case platform::ReadFailure::invalidUtf8: return "not valid UTF-8";
    }
    return "unreadable";
  };
  const std::string defaults =
      "the shared defaults of " + source.groupId +
      (source.defaultsFile ? " (" + source.defaultsFile->string() + ")" : std::string());
  const std::string key(tazu::snapshotDefaultsKey);
  const auto inDefaults = [&] {
    return "key " + key + " of " + defaults +
           (source.fileFailure ? ", as " + fileText() + " is " + why(*source.fileFailure)
                               : std::string());
  };
  const auto inFile = [&] {
    return standIn ? fileText()
                   : "the file " + fileText() + " in the container of " + source.groupId;
  };
  if (source.overCap) {
    return source.overCap->origin == SnapshotOrigin::containerFile ? inFile() : inDefaults();
  }
  switch (source.origin) {
    case SnapshotOrigin::containerFile: return inFile();
    case SnapshotOrigin::sharedDefaults: return inDefaults();
    case SnapshotOrigin::none: break;
  }
  if (!source.hasContainer) return "nothing: the app group " + source.groupId + " has no container";
  if (!source.fileFailure)
    return "nothing: the app group " + source.groupId + " has no shared defaults";
  if (standIn) return "nothing: " + fileText() + " is " + why(*source.fileFailure);
  return "nothing: " + fileText() + " is " + why(*source.fileFailure) + ", and " + defaults +
         " hold no text under " + key;
}

}  // namespace app
