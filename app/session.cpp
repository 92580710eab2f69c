// Turning the global options into the device, process, zone and clock the commands run against.
#include "app/session.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "app/errors.h"
#include "app/option_words.h"
#include "app/standard_input.h"
#include "platform/foundation/bundle.h"
#include "shell/provider.h"
#include "storage/app_group.h"
#include "storage/snapshot_loader.h"

#ifndef TAZU_SOURCE_DIR  // the source tree the program was built from, for its example device
#error "TAZU_SOURCE_DIR must be defined by the build"
#endif
#ifndef TAZU_DATA_DIR  // the installed data folder, from the program's folder
#error "TAZU_DATA_DIR must be defined by the build"
#endif

namespace app {
namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a missing or unreadable path from throwing; it simply counts as no
// folder.
bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Why `path` is no folder, in the system's words ("No such file or directory", "Not a directory").
std::string notAFolder(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec) return systemReason(ec.value());
  // A path that exists but is something else, such as a file, raises no error in status(), so
  // ENOTDIR is supplied here to give the message a reason.
  return systemReason(status.type() == fs::file_type::not_found ? ENOENT : ENOTDIR);
}

// Follows the kernel's link to the running executable, so the result depends neither on the
// working folder nor on how the program was called. Absent when the link cannot be read.
std::optional<fs::path> programPath() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self;
}

// Reads exactly `n` digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t n) {
  // On failure `pos` stays where it was, since it moves only once all `n` digits are read. Signs
  // and spaces are refused because every character must be 0 to 9.
  if (pos + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += n;
  return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// The installed folder is tried first, so an installed program does not pick up the source tree
// while its own data is there. lexically_normal folds ".." in the text of the path alone, without
// looking at the disk.
std::optional<fs::path> defaultDevice() {
  if (const auto self = programPath()) {
    fs::path installed = (self->parent_path() / TAZU_DATA_DIR / "device").lexically_normal();
    if (isFolder(installed)) return installed;
  }
  fs::path source = fs::path(TAZU_SOURCE_DIR) / "examples" / "device";
  if (isFolder(source)) return source;
  return std::nullopt;
}

// Reads left to right with one cursor, `pos`, which each helper advances past what it accepted.
// The first mismatch ends the parse, and the ranges are checked only after the fields are read.
std::optional<platform::Date> parseNow(std::string_view text, const platform::TimeZone& zone) {
  using namespace std::chrono;
  std::size_t pos = 0;
  const auto y = digits(text, pos, 4);
  if (!y || !expect(text, pos, '-')) return std::nullopt;
  const auto mo = digits(text, pos, 2);
  if (!mo || !expect(text, pos, '-')) return std::nullopt;
  const auto d = digits(text, pos, 2);
  if (!d) return std::nullopt;
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' '))
    return std::nullopt;
  ++pos;
  const auto h = digits(text, pos, 2);
  if (!h || !expect(text, pos, ':')) return std::nullopt;
  const auto mi = digits(text, pos, 2);
  if (!mi) return std::nullopt;
  int s = 0;
  // Seconds are optional, but a colon here commits to them: "09:30:" is refused, while "09:30"
  // leaves them at 0.
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    const auto sec = digits(text, pos, 2);
    if (!sec) return std::nullopt;
    s = *sec;
  }

  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)},
                           day{static_cast<unsigned>(*d)}};
  // digits() checks only the form, so the ranges are checked here, before any arithmetic could
  // carry an impossible value into the next day or month. 2023-02-29, 24:00 and a leap second of
  // 60 are all refused.
  if (!ymd.ok() || *h > 23 || *mi > 59 || s > 59) return std::nullopt;
  const local_seconds local = local_days{ymd} + hours{*h} + minutes{*mi} + seconds{s};

  // Nothing after the time means no offset, so the zone turns the local time into an instant. With
  // an offset the zone is not consulted.
  if (pos == text.size()) return zone.toInstant(local);
  seconds offset{0};
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const bool negative = text[pos] == '-';
    ++pos;
    const auto oh = digits(text, pos, 2);
    if (!oh) return std::nullopt;
    int om = 0;
    // Minutes are optional, and so is their colon: "+05", "+0530" and "+05:30" pass, while "+05:"
    // fails because two digits must follow.
    if (pos < text.size()) {
      const bool colon = text[pos] == ':';
      if (colon) ++pos;
      const auto m = digits(text, pos, 2);
      if (!m) return std::nullopt;
      om = *m;
    }
    if (*oh > 23 || om > 59) return std::nullopt;
    offset = hours{*oh} + minutes{om};
    if (negative) offset = -offset;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // Local time is ahead of UTC by the offset, so the offset is subtracted: 09:00+09:00 is 00:00
  // UTC, and 10:00-05:30 is 15:30 UTC.
  return platform::Date{local.time_since_epoch() - offset};
}

std::optional<platform::TimelineRequest> parseTimelineRequest(std::string_view text) {
  for (auto kind : {platform::TimelineRequest::timeline, platform::TimelineRequest::snapshot,
                    platform::TimelineRequest::placeholder})
    if (sameWord(text, platform::name(kind))) return kind;
  return std::nullopt;
}

platform::TimeZone timeZoneOption(const GlobalOptions& options) {
  if (options.timeZone) {
    auto zone = platform::TimeZone::named(*options.timeZone);
    if (!zone) throw Failure(exitUsage, "unknown time zone: " + echo(*options.timeZone));
    return *zone;
  }
  // TZ as the device zone reads it; a value it cannot use is refused here rather than replaced.
  const char* tz = std::getenv("TZ");
  // An unset and an empty TZ are treated alike. This return also guarantees that name.front()
  // below has a character to read.
  if (tz == nullptr || *tz == '\0') return platform::TimeZone::device();
  std::string_view name{tz};
  if (name.front() == ':') name.remove_prefix(1);
  constexpr std::string_view kDatabase = "/usr/share/zoneinfo/";
  // Reduces the accepted spellings to the bare name the lookup takes:
  // ":/usr/share/zoneinfo/Europe/Berlin" becomes "Europe/Berlin". The error message still echoes
  // TZ as it was set.
  if (name.starts_with(kDatabase)) name.remove_prefix(kDatabase.size());
  auto zone = platform::TimeZone::named(name);
  if (!zone) throw Failure(exitUsage, "unknown time zone: " + echo(tz) + " (from TZ)");
  return *zone;
}

std::optional<platform::Date> nowOption(const GlobalOptions& options,
                                        const platform::TimeZone& zone) {
  if (!options.now) return std::nullopt;
  const auto at = parseNow(*options.now, zone);
  if (!at) throw Failure(exitUsage, "not an ISO 8601 date and time: " + echo(*options.now));
  return at;
}

// Fills ProcessOptions step by step and builds the process from it last. A bad option throws on
// the way, before any warning is printed.
Session openSession(const GlobalOptions& options, Warnings warnings,
                    std::shared_ptr<const std::string> snapshotText) {
  Session session;
  platform::ProcessOptions process;
  process.extensionBundle = tazu::extensionBundleName();
  // Warnings are collected in the session rather than printed at once, so the caller's choice of
  // `warnings` can be applied at the end.
  const auto warnThat = [&](std::string message, bool aboutSnapshot = false) {
    session.warnings_.push_back({aboutSnapshot, std::move(message)});
  };

  if (options.device) {
    if (!isFolder(*options.device)) {
      throw Failure(exitUsage, "no such device folder: " + echo(*options.device) + ": " +
                                   notAFolder(*options.device));
    }
    process.device = *options.device;
    // The device is searched for an extension only without --bundle, since a bundle given
    // explicitly makes an empty device no cause for a warning.
    if (!options.bundle &&
        !platform::findExtensionBundle(process.device, process.extensionBundle)) {
      warnThat("--device " + echo(*options.device) + " holds no extension bundle (" +
               process.extensionBundle.folder +
               ", or an app's PlugIns/*.appex): no profile, Info.plist or entitlements to read");
    }
  } else if (auto found = defaultDevice()) {
    process.device = *found;
  } else {
    throw Failure(exitUsage,
                  "no device folder given, and the bundled example device is not installed");
  }
  if (options.bundle) {
    if (!isFolder(*options.bundle)) {
      throw Failure(exitUsage, "no such bundle folder: " + echo(*options.bundle) + ": " +
                                   notAFolder(*options.bundle));
    }
    process.bundle = fs::path(*options.bundle);
    if (!platform::Bundle::at(*process.bundle).hasInfoDictionary()) {
      warnThat("--bundle " + echo(*options.bundle) +
               " has no readable Info.plist: no bundle identifier and no ALTAppGroups");
    }
  }

  // The zone must be settled before --now is read, because a time without an offset is local to
  // it.
  process.timeZone = timeZoneOption(options);
  session.clock_->at = nowOption(options, *process.timeZone);
  // The process gets a plain pointer to the clock. The clock lives on the heap, so its address
  // survives moving the Session, and setNow() changes what the process sees. clock_ is declared
  // before process_ and therefore outlives it on destruction.
  process.clock = session.clock_.get();

  if (options.baseBundleId) {
    if (options.baseBundleId->empty()) throw Failure(exitUsage, "empty base bundle identifier");
    process.baseBundleId = *options.baseBundleId;
  }

  if (snapshotText) {
    process.containerStandIn.emplace();
    process.containerStandIn->emplace(std::string(tazu::snapshotFileName), std::move(snapshotText));
  } else if (options.snapshot) {
    // The operand is kept as given, while the path actually read may differ: for "-" it is the
    // file that stands for standard input.
    session.snapshotFile_ = fs::path(*options.snapshot);
    const fs::path file = readablePath(*options.snapshot);
    std::error_code error;
    // Only a file that is not there is warned about. Other errors from status() raise nothing
    // here, and standard input is not checked.
    if (!isStandardInput(*options.snapshot) &&
        fs::status(file, error).type() == fs::file_type::not_found) {
      warnThat("--snapshot " + echo(*options.snapshot) + " does not exist: the widgets show \"" +
                   std::string(tazu::statusNoData) + "\"",
               true);
    }
    process.containerStandIn.emplace();
    process.containerStandIn->emplace(std::string(tazu::snapshotFileName), file);
  }

  session.process_ = std::make_unique<platform::ExtensionProcess>(std::move(process));

  static std::atomic<bool> printed{false};
  // The order of the test matters: a session with Warnings::keep does not touch the flag, so it
  // cannot silence a later one that prints. exchange() lets only one session win when several open
  // at once, and that session uses up the turn even if it has no warnings.
  if (warnings == Warnings::printOnce && !printed.exchange(true)) {
    for (const auto& warning : session.warnings_) warn(warning.message);
  }
  return session;
}

platform::TimelineContext Session::context(platform::WidgetFamily family) const {
  return {.process = *process_, .family = family};
}

// Provider, context and answer are local to the call, so concurrent requests share only the
// process and its clock.
Answer Session::request(platform::TimelineRequest kind, platform::WidgetFamily family) const {
  const tazu::TazuProvider provider;
  const auto ctx = context(family);
  Answer answer;
  answer.request = kind;
  switch (kind) {
    case platform::TimelineRequest::placeholder: answer.entry = provider.placeholder(ctx); break;
    case platform::TimelineRequest::snapshot:
      // The callback writes to this call's `answer` by reference, so it must run before
      // getSnapshot returns. The same holds for getTimeline below.
      provider.getSnapshot(ctx, [&](tazu::TazuEntry entry) { answer.entry = std::move(entry); });
      break;
    case platform::TimelineRequest::timeline:
      provider.getTimeline(ctx, [&](platform::Timeline<tazu::TazuEntry> timeline) {
        // Only the first entry is kept. An empty timeline leaves `entry` at its default, and a
        // reload policy other than `after` leaves `reloadDate` absent.
        if (!timeline.entries.empty()) answer.entry = std::move(timeline.entries.front());
        if (timeline.policy.kind == platform::TimelineReloadPolicy::Kind::after)
          answer.reloadDate = timeline.policy.date;
      });
      break;
  }
  return answer;
}

}  // namespace app
