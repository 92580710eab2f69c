// `tazu-widgets resolve`: the app group candidates, in order, and the one the extension uses.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "app/command.h"
#include "app/json.h"
#include "app/session.h"
#include "storage/app_group.h"

namespace app {
namespace {

// {"candidates":[{"id":…,"source":…,"container":…},…],"teamIdentifier":…,"appGroupId":…}
std::string resolveJson(const Session& session) {
  const auto& process = session.process();
  const auto found = tazu::candidateGroups(process);
  json::Writer w;
  w.beginObject().key("candidates").beginArray();
  for (const auto& candidate : found.candidates) {
    w.beginObject()
        .field("id", candidate.id)
        .field("source", tazu::name(candidate.source))
        .field("container", process.containerURL(candidate.id).has_value())
        .endObject();
  }
  w.endArray();
  if (found.teamIdentifier) w.field("teamIdentifier", *found.teamIdentifier);
  w.field("appGroupId", tazu::appGroupId(process)).endObject();
  return std::move(w).str();
}

}  // namespace

void addResolveCommand(CLI::App& root, Context& ctx) {
  auto* sub = root.add_subcommand(
      "resolve", "Show the app group candidates, whether each has a container, and the group chosen");
  sub->callback([&ctx] {
    const Session session = openSession(ctx.global);
    const std::string json = resolveJson(session);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    ctx.exitCode = exitOk;
  });
}

}  // namespace app
