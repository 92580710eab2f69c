// `tazu-widgets timeline`: one placeholder, snapshot or timeline request, as JSON.
#include <memory>
#include <optional>
#include <string>

#include "app/command.h"
#include "app/command_line.h"
#include "app/errors.h"
#include "app/json.h"
#include "app/output.h"
#include "app/session.h"
#include "app/snapshot_json.h"
#include "app/timeline_simulation.h"

namespace app {
namespace {

// {"request":…,"date":…,"reloadDate":…,"statusMessage":…,"snapshot":{…}}, written to `out` as
// it is made: a snapshot's text can be many times the document's. Whether it was all written.
bool writeAnswer(std::FILE* out, const Answer& answer, const platform::TimeZone& zone) {
  json::Writer w{out};
  w.beginObject()
      .field("request", platform::name(answer.request))
      .field("date", platform::formatISO8601(answer.entry.date, zone));
  // An absent reload date, status message or snapshot leaves its key out altogether; no null is
  // written for it.
  if (answer.reloadDate) w.field("reloadDate", platform::formatISO8601(*answer.reloadDate, zone));
  if (answer.entry.statusMessage) w.field("statusMessage", *answer.entry.statusMessage);
  // The key is written first and the writer handed on, so writeSnapshot supplies the value that
  // belongs to it.
  if (answer.entry.snapshot) writeSnapshot(w.key("snapshot"), *answer.entry.snapshot);
  w.endObject();
  return w.flush();
}

// The request stays text until the callback parses it. Without `until` one request is answered;
// with it a run of reloads is simulated.
struct TimelineOptions {
  std::string request = "timeline";
  std::optional<std::string> until;
};

}  // namespace

void addTimelineCommand(CLI::App& root, Context& ctx) {
  addCommand(
      root, "timeline", "Ask the extension's provider for one request and print the answer",
      [&ctx](CommandDefinition& command) {
        auto options = std::make_shared<TimelineOptions>();
        command.option("--request", options->request,
                       "timeline, snapshot or placeholder (default: timeline)");
        command.option(
            "--until", options->until,
            "Follow the reload dates from --now until TIME (ISO 8601, as --now; at most 366 days\n"
            "later) as the host would: every entry, and the reloads of each local day");
        command.callback([&ctx, options] {
          // Checked before the two ways part, so the simulation and the single request both get a
          // valid kind, and a misspelt one fails before any session is opened.
          const auto kind = parseTimelineRequest(options->request);
          if (!kind) {
            throw Failure(exitUsage, "unknown request: " + echo(options->request) +
                                         " (use timeline, snapshot or placeholder)");
          }
          // The simulation gets the global options, not a session, and prints its own output. The
          // return keeps the single answer from being printed after it.
          if (options->until) {
            printSimulatedTimelines(ctx.global, *kind, *options->until);
            ctx.exitCode = exitOk;
            return;
          }
          const Session session = openSession(ctx.global);
          writeAnswer(stdout, session.request(*kind), session.timeZone());
          // writeAnswer has flushed its writer by now, so the newline on the same stream lands
          // after the document.
          std::fputc('\n', stdout);
          ctx.exitCode = exitOk;
        });
      });
}

}  // namespace app
