// What every command of `tazu-widgets` runs against: the device, the extension's process on it,
// the device zone and the clock, built once from the global options.
//
// Options, field by field:
//   --device DIR       the device folder; default: the bundled example device, next to the
//                      installed program (<prefix>/share/tazu-widgets/device) or in the source
//                      tree the program was built from (examples/device), whatever the working
//                      folder. A missing folder is a usage error; a folder that holds no
//                      extension bundle is a warning.
//   --bundle DIR       the extension bundle; default: found in the device
//   (platform/foundation/bundle.h).
//                      A missing folder is a usage error; one without a readable Info.plist a
//                      warning.
//   --snapshot FILE    read FILE as if it were the container's snapshot file: every group is
//                      granted and the shared defaults are empty; "-" reads standard input
//                      (app/standard_input.h). A missing FILE is not a usage error: it loads as
//                      "no data", with a warning; an undecodable one as a format error.
//   --now TIME         ISO 8601 date and time: YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS ("T" or
//                      one space between; no fraction), then optionally "Z" or ±hh:mm (also
//                      ±hhmm or ±hh). With an offset it is exact. Without one it is local time
//                      in the device zone, and a local time the zone's clocks skip or repeat
//                      follows one rule (`nowRule`): a skipped time is the moment of the
//                      transition (the first existing time after the gap), a repeated time its
//                      first occurrence (the earlier instant). Default: the system clock.
//   --time-zone NAME   the device zone, an IANA name (exact case); default: TZ when it is set
//                      and not empty (a name, ":name" or ":/usr/share/zoneinfo/name"), else the
//                      system's zone. An unknown name, from the option or from TZ, is a usage
//                      error.
//   --base-bundle-id B the host app's base bundle identifier for this run (non-empty).
// A bad value throws app::Failure(exitUsage, "<one line naming it>"). Warnings are one line each
// on stderr (app::warn), printed by the first session of the process, or kept for the caller.
//
//   app::Session session = app::openSession(ctx.global);
//   app::Answer answer = session.request(platform::TimelineRequest::timeline);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.h"
#include "platform/foundation/calendar.h"
#include "platform/foundation/extension_process.h"
#include "platform/views/timeline.h"
#include "snapshot/entry.h"

namespace app {

// One request's result: the entry, and for a timeline its reload date.
struct Answer {
  platform::TimelineRequest request = platform::TimelineRequest::timeline;
  tazu::TazuEntry entry;
  std::optional<platform::Date> reloadDate;  // timelines only
};

// Something a session noticed that changes nothing it does, for stderr.
struct SessionWarning {
  bool aboutSnapshot = false;  // the --snapshot file does not exist (`check` reports it itself)
  std::string message;         // without the "tazu-widgets: warning: " prefix
};

// What openSession does with its warnings.
enum class Warnings {
  printOnce,  // written on stderr by the first session of the process; later ones keep quiet
  keep,       // only kept in Session::warnings()
};

// The rule for a local --now time that does not exist or exists twice, for --help and README.
inline constexpr std::string_view nowRule =
    "a local time the clocks skip becomes the moment of the transition, one they repeat its first "
    "occurrence";

class Session {
 public:
  const std::filesystem::path& device() const { return process_->device(); }
  const platform::TimeZone& timeZone() const { return process_->timeZone(); }
  const platform::Clock& clock() const { return process_->clock(); }
  const platform::ExtensionProcess& process() const { return *process_; }
  // The --snapshot operand as given ("-" for standard input).
  const std::optional<std::filesystem::path>& snapshotFile() const { return snapshotFile_; }
  const std::vector<SessionWarning>& warnings() const { return warnings_; }

  // A request context for this process, the rest left at the host's defaults.
  platform::TimelineContext context(
      platform::WidgetFamily family = platform::WidgetFamily::systemSmall) const;

  // Answers one request through the extension's provider. Safe to call from several threads.
  Answer request(platform::TimelineRequest kind,
                 platform::WidgetFamily family = platform::WidgetFamily::systemSmall) const;

  // Sets the clock to `at`, as --now would have: the requests after it are made at that moment
  // (a host following reload dates, images of several days). Not while requests run.
  void setNow(platform::Date at) { clock_->at = at; }

 private:
  Session() = default;
  // --now, or the system clock until `setNow`.
  struct SessionClock final : platform::Clock {
    std::optional<platform::Date> at;
    platform::Date now() const override { return at ? *at : platform::systemClock().now(); }
  };
  std::unique_ptr<SessionClock> clock_ = std::make_unique<SessionClock>();
  std::unique_ptr<platform::ExtensionProcess> process_;
  std::optional<std::filesystem::path> snapshotFile_;
  std::vector<SessionWarning> warnings_;
  friend Session openSession(const GlobalOptions& options, Warnings warnings,
                             std::shared_ptr<const std::string> snapshotText);
};

// Builds the session; throws app::Failure(exitUsage, …) for a bad option value. Given
// `snapshotText`, that is the container's file, held in memory (over --snapshot when both are
// given): nothing is read from disk for it or written anywhere.
Session openSession(const GlobalOptions& options, Warnings warnings = Warnings::printOnce,
                    std::shared_ptr<const std::string> snapshotText = nullptr);

// The device zone of --time-zone, else of TZ, else the system's; throws app::Failure(exitUsage,
// …) for an unknown name in either.
platform::TimeZone timeZoneOption(const GlobalOptions& options);
// The moment of --now in `zone`, absent without --now; throws app::Failure(exitUsage, …) for a
// value that does not parse.
std::optional<platform::Date> nowOption(const GlobalOptions& options,
                                        const platform::TimeZone& zone);

// The bundled example device: next to the installed program, else in the source tree. Absent
// when neither exists.
std::optional<std::filesystem::path> defaultDevice();

// Parses a --now value by the rules above; absent when it does not parse or cannot be held.
std::optional<platform::Date> parseNow(std::string_view text, const platform::TimeZone& zone);

// "timeline", "snapshot", "placeholder", in any letter case (app/option_words.h).
std::optional<platform::TimelineRequest> parseTimelineRequest(std::string_view text);

}  // namespace app
