// `tazu-widgets widgets`: the extension's widgets as the host's gallery lists them, as JSON.
#include <string>

#include "app/command.h"
#include "app/command_line.h"
#include "app/json.h"
#include "app/output.h"
#include "app/session.h"
#include "shell/widget_bundle.h"

namespace app {
namespace {

// [{"kind":…,"displayName":…,"description":…,"families":["systemSmall",…]},…]
std::string bundleJson(const std::vector<tazu::StaticConfiguration>& widgets) {
  json::Writer w;
  w.beginArray();
  for (const auto& widget : widgets) {
    const auto& c = widget.configuration();
    w.beginObject()
        .field("kind", c.kind)
        .field("displayName", c.displayName)
        .field("description", c.description);
    // A key has to be followed straight away by its value, so the array opens in the same chain; a
    // widget with no families still gives an empty array.
    w.key("families").beginArray();
    for (auto family : c.supportedFamilies) w.value(platform::name(family));
    w.endArray().endObject();
  }
  w.endArray();
  return std::move(w).str();
}

}  // namespace

// Both lambdas hold `ctx` by reference and run only during parsing, long after this function has
// returned, so `ctx` has to outlive the parse.
void addWidgetsCommand(CLI::App& root, Context& ctx) {
  addCommand(root, "widgets", "List the extension's widgets in bundle order, as JSON",
             [&ctx](CommandDefinition& command) {
               command.callback([&ctx] {
                 // Nothing reads the session afterwards; it is opened before printing so that a
                 // failure thrown there leaves stdout without any JSON.
                 const Session session =
                     openSession(ctx.global);  // the options are checked as everywhere
                 print(bundleJson(tazu::TazuWidgetBundle{}.body()) + "\n");
                 ctx.exitCode = exitOk;
               });
             });
}

}  // namespace app
