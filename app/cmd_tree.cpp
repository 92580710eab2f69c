// `tazu-widgets tree`: one widget's laid-out view tree for one timeline entry, as JSON.
#include <memory>
#include <string>
#include <variant>

#include "app/command.h"
#include "app/command_line.h"
#include "app/errors.h"
#include "app/output.h"
#include "app/session.h"
#include "app/widget_jobs.h"
#include "platform/views/widget_host.h"

namespace app {
namespace {

// Lays out a single widget in one family and scheme and prints the resulting tree. The option
// strings are parsed into a request first, then the session is opened, a host is built on it, and
// the widget is looked up and rendered. Nothing is printed until the render has succeeded, so a
// failure leaves standard output empty.
struct TreeOptions {
  std::string widget;
  std::string family;
  std::string colorScheme = "light";
  std::string os = "18.0";
  std::string screen = "390x844";
};

}  // namespace

void addTreeCommand(CLI::App& root, Context& ctx) {
  addCommand(
      root, "tree",
      "Print one widget's laid-out view tree as JSON. Exit 2 for an unknown widget or value, or a\n"
      "family the widget does not offer.",
      [&ctx](CommandDefinition& command) {
        auto options = std::make_shared<TreeOptions>();
        command.option("--widget", options->widget, "The widget's kind, e.g. TazuCalendarWidget",
                       CommandDefinition::Presence::required);
        command.option("--family", options->family, "small, medium or large (or systemSmall, …)",
                       CommandDefinition::Presence::required);
        command.option("--color-scheme", options->colorScheme, "light or dark (default: light)");
        command.option("--os", options->os,
                       "The system version, 15.2 or later, e.g. 16.4 (default: 18.0)");
        command.option("--screen", options->screen, "The screen in points, WxH (default: 390x844)");
        command.callback([&ctx, options] {
          // No pixel scale is given, so the request keeps its default. Designated initializers
          // have to stay in the order in which the fields are declared.
          platform::RenderRequest request{.family = parseFamilyOption(options->family),
                                          .colorScheme = parseSchemeOption(options->colorScheme),
                                          .systemVersion = parseOsOption(options->os),
                                          .screen = parseScreenOption(options->screen)};
          const Session session = openSession(ctx.global);
          const WidgetHost host(session);
          const auto& widget = host.widget(options->widget);
          // Asked before rendering, so that a family outside the widget's list ends as a usage
          // error naming both.
          if (!widget.configuration().supports(request.family)) {
            throw Failure(exitUsage, widget.kind() + " does not offer " +
                                         std::string(platform::name(request.family)));
          }
          const auto result = host.render({&widget, request});
          // A render error counts as a usage error here, unlike in the render command, where it
          // ends with exitFailure.
          if (const auto* error = std::get_if<platform::RenderError>(&result)) {
            throw Failure(exitUsage, error->message);
          }
          const auto& rendered = std::get<platform::RenderedWidget>(result);
          print(platform::treeJson(rendered) + "\n");
          // Only the widget's own warning list is passed on; the overflow, which verify reads from
          // a separate member, gets no line here.
          for (const auto& warning : rendered.warnings) warn(warning);
          ctx.exitCode = exitOk;
        });
      });
}

}  // namespace app
