// `tazu-widgets resolve`: what the app group resolution read, the candidates in order, and the
// group the extension uses.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/command.h"
#include "app/command_line.h"
#include "app/json.h"
#include "app/output.h"
#include "app/session.h"
#include "storage/app_group.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A file the resolution reads: {"path":PATH|null,"parsed":BOOL}, the path null when there is none.
void writeInput(json::Writer& w, std::string_view key, const std::optional<fs::path>& path,
                bool parsed) {
  w.key(key).beginObject().key("path");
  if (path) {
    w.value(path->string());
  } else {
    w.null();
  }
  w.field("parsed", parsed).endObject();
}

// {"bundle":PATH|null,"profile":{"path":…,"parsed":…},"infoPlist":{…},
//  "candidates":[{"id":…,"source":…,"granted":BOOL,"container":FOLDER|null},…],
//  "teamIdentifier":…,"appGroupId":…}
// `granted`: the platform gives the group a container location (what the resolution asks);
// `container`: the folder that location is, when one exists on the device.
std::string resolveJson(const Session& session) {
  const auto& process = session.process();
  const auto& bundle = process.mainBundle();
  const auto found = tazu::candidateGroups(process);
  json::Writer w;
  w.beginObject().key("bundle");
  if (bundle.location()) {
    w.value(bundle.location()->string());
  } else {
    w.null();
  }
  const auto profile = bundle.urlForResource("embedded", "mobileprovision");
  writeInput(w, "profile", profile, profile && tazu::readSigningProfile(process).parsed);
  std::optional<fs::path> info;
  std::error_code error;
  if (bundle.location() && fs::exists(*bundle.location() / "Info.plist", error)) {
    info = *bundle.location() / "Info.plist";
  }
  writeInput(w, "infoPlist", info, info && bundle.hasInfoDictionary());
  w.key("candidates").beginArray();
  for (const auto& candidate : found.candidates) {
    const auto location = process.containerURL(candidate.id);
    w.beginObject()
        .field("id", candidate.id)
        .field("source", tazu::name(candidate.source))
        .field("granted", location.has_value())
        .key("container");
    if (location && location->folder() && fs::is_directory(*location->folder(), error)) {
      w.value(location->folder()->string());
    } else {
      w.null();
    }
    w.endObject();
  }
  w.endArray();
  if (found.teamIdentifier) w.field("teamIdentifier", *found.teamIdentifier);
  w.field("appGroupId", tazu::appGroupId(process)).endObject();
  return std::move(w).str();
}

}  // namespace

void addResolveCommand(CLI::App& root, Context& ctx) {
  addCommand(
      root, "resolve",
      "Show what the app group resolution read (the bundle, its signing profile and Info.plist, "
      "and\n"
      "whether each parsed), the candidates in order with whether the platform grants each a\n"
      "container and the container's folder, and the group chosen, as JSON",
      [&ctx](CommandDefinition& command) {
        command.callback([&ctx] {
          const Session session = openSession(ctx.global);
          print(resolveJson(session) + "\n");
          ctx.exitCode = exitOk;
        });
      });
}

}  // namespace app
