// What every command of `tazu-widgets` runs against: the device, the extension's process on it,
// the device zone and the clock, built once from the global options.
//
// Options, field by field:
//   --device DIR       the device folder; default: the bundled example device, next to the
//                      installed program (<prefix>/share/tazu-widgets/device) or in the source
//                      tree (examples/device). A missing folder is a usage error.
//   --bundle DIR       the extension bundle; default: found in the device (platform/foundation/bundle.h).
//                      A missing folder is a usage error.
//   --snapshot FILE    read FILE as if it were the container's snapshot file: every group is
//                      granted and the shared defaults are empty. A missing FILE is not a usage
//                      error: it loads as "no data", an undecodable one as a format error.
//   --now TIME         ISO 8601 date and time: YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS ("T" or
//                      one space between; no fraction), then optionally "Z" or ±hh:mm (also
//                      ±hhmm or ±hh). Without an offset it is local time in the device zone (a
//                      skipped time moves to the transition, a repeated one takes its first
//                      instant); with one it is exact. Default: the system clock.
//   --time-zone NAME   the device zone, an IANA name; default: TZ, else the system's zone.
//   --base-bundle-id B the host app's base bundle identifier for this run (non-empty).
// A bad value throws app::Failure(exitUsage, "<one line naming it>").
//
//   app::Session session = app::openSession(ctx.global);
//   app::Answer answer = session.request(platform::TimelineRequest::timeline);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

class Session {
 public:
  const std::filesystem::path& device() const { return process_->device(); }
  const platform::TimeZone& timeZone() const { return process_->timeZone(); }
  const platform::Clock& clock() const { return process_->clock(); }
  const platform::ExtensionProcess& process() const { return *process_; }
  // Whether --snapshot replaced the container's file.
  bool readsSnapshotFile() const { return snapshotFile_.has_value(); }
  const std::optional<std::filesystem::path>& snapshotFile() const { return snapshotFile_; }

  // A request context for this process, the rest left at the host's defaults.
  platform::TimelineContext context(platform::WidgetFamily family = platform::WidgetFamily::systemSmall) const;

  // Answers one request through the extension's provider. Safe to call from several threads.
  Answer request(platform::TimelineRequest kind,
                 platform::WidgetFamily family = platform::WidgetFamily::systemSmall) const;

 private:
  friend Session openSession(const GlobalOptions& options);
  friend Session openSession(const GlobalOptions& options, std::shared_ptr<const std::string> snapshotText);
  Session() = default;
  std::unique_ptr<platform::FixedClock> fixedClock_;
  std::unique_ptr<platform::ExtensionProcess> process_;
  std::optional<std::filesystem::path> snapshotFile_;
};

// Builds the session; throws app::Failure(exitUsage, …) for a bad option value.
Session openSession(const GlobalOptions& options);
// As with --snapshot, but the container's file is `snapshotText`, held in memory (over --snapshot
// when both are given); nothing is read from disk for it or written anywhere.
Session openSession(const GlobalOptions& options, std::shared_ptr<const std::string> snapshotText);

// The device zone of --time-zone, else the device's own; throws app::Failure(exitUsage, …) for
// an unknown name.
platform::TimeZone timeZoneOption(const GlobalOptions& options);
// The moment of --now in `zone`, absent without --now; throws app::Failure(exitUsage, …) for a
// value that does not parse.
std::optional<platform::Date> nowOption(const GlobalOptions& options, const platform::TimeZone& zone);

// The bundled example device: next to the installed program, else in the source tree. Absent
// when neither exists.
std::optional<std::filesystem::path> defaultDevice();

// Parses a --now value by the rules above; absent when it does not parse or cannot be held.
std::optional<platform::Date> parseNow(std::string_view text, const platform::TimeZone& zone);

// "timeline", "snapshot", "placeholder".
std::optional<platform::TimelineRequest> parseTimelineRequest(std::string_view text);

}  // namespace app
