// `tazu-widgets gallery`: one sheet of every widget in every family it offers, light and dark
// side by side, labelled with the gallery's names and descriptions; PNG or HTML.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/command_line.h"
#include "app/date_sheet.h"
#include "app/errors.h"
#include "app/option_words.h"
#include "app/output.h"
#include "app/session.h"
#include "app/widget_jobs.h"
#include "platform/drawing/gallery.h"
#include "platform/views/widget_host.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The three optional fields stay empty until their option is given. The callback needs that
// difference: it refuses --family or --color-scheme without --dates, and fills in "small" and
// "light" itself only for a dates sheet.
struct GalleryOptions {
  std::string out = "gallery.png";
  std::string os = "18.0";
  std::string screen = "390x844";
  std::optional<std::string> dates;  // FROM..TO: the calendar's sheet of those days
  std::optional<std::string> family;
  std::optional<std::string> colorScheme;
};

constexpr double kSheetScale = 2;  // PNG pixels per point
constexpr double kTileScale = 3;   // HTML images, shown at half or a third of their pixels

// A whole number of points prints without decimals, so 158.0 gives "158", while 158.5 goes through
// std::to_string and gives "158.500000". The value has to fit a long long, since the cast is
// undefined beyond that range.
std::string sizeText(double points) {
  const auto whole = static_cast<long long>(points);
  return static_cast<double>(whole) == points ? std::to_string(whole) : std::to_string(points);
}

}  // namespace

void addGalleryCommand(CLI::App& root, Context& ctx) {
  addCommand(
      root, "gallery",
      "Draw every widget in every family it offers, light and dark side by side, on one sheet\n"
      "labelled with the widgets' gallery names and descriptions. Prints the file written.\n"
      "Exit 2 for a bad option value, 1 when the file cannot be written.",
      [&ctx](CommandDefinition& command) {
        // Shared because the callback runs after this lambda has returned: the options are bound
        // to these fields, and the callback's copy of the pointer keeps them alive.
        auto options = std::make_shared<GalleryOptions>();
        command.option("--out", options->out, "FILE.png or FILE.html (default: gallery.png)");
        command.option("--os", options->os,
                       "The system version, 15.2 or later, e.g. 16.4 (default: 18.0)");
        command.option("--screen", options->screen, "The screen in points, WxH (default: 390x844)");
        command.option(
            "--dates", options->dates,
            "FROM..TO: instead, the calendar widget on each of those days, seven to a row, at the\n"
            "local time of --now (at most 31 days)");
        command.option("--family", options->family,
                       "With --dates: the calendar's family (default: small)");
        command.option("--color-scheme", options->colorScheme,
                       "With --dates: light, dark or both (default: light)");
        command.callback([&ctx, options] {
          const fs::path out = options->out;
          // Only the last extension counts: "a.b.png" gives ".png", and a name without one gives
          // an empty string, which is refused before anything is drawn.
          const std::string extension = out.extension().string();
          if (!sameWord(extension, ".png") && !sameWord(extension, ".html")) {
            throw Failure(exitUsage,
                          "the gallery is written as .png or .html: " + echo(options->out));
          }
          const bool html = sameWord(extension, ".html");
          // Parsed ahead of the --dates branch, so a bad --os or --screen is refused for both
          // kinds of sheet.
          const platform::RenderRequest base{.systemVersion = parseOsOption(options->os),
                                             .screen = parseScreenOption(options->screen),
                                             .pixelScale = html ? kTileScale : kSheetScale};
          if (options->dates) {
            writeDateSheet(ctx.global,
                           {*options->dates, options->family.value_or("small"),
                            options->colorScheme.value_or("light")},
                           base, out, html, kSheetScale);
            ctx.exitCode = exitOk;
            return;
          }
          // Reached only without --dates, where these two options would otherwise be silently
          // ignored.
          if (options->family || options->colorScheme) {
            throw Failure(exitUsage,
                          "--family and --color-scheme choose the widgets of a --dates sheet");
          }
          const Session session = openSession(ctx.global);
          const WidgetHost host(session);

          // The order of this list is a contract with the loop that builds the sheet: by widget,
          // then family, then light before dark. A first widget with two families takes jobs 0 to
          // 3, its second family being 2 (light) and 3 (dark).
          std::vector<WidgetJob> jobs;
          for (const auto& widget : host.widgets()) {
            for (auto family : widget.configuration().supportedFamilies) {
              for (auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
                // The job points at the host's widget and copies the base request, so setting the
                // family and scheme below leaves the other jobs untouched.
                WidgetJob job{&widget, base};
                job.request.family = family;
                job.request.colorScheme = scheme;
                jobs.push_back(job);
              }
            }
          }

          RenderedTiles tiles = renderTiles(host, jobs, html);

          platform::GallerySheet sheet;
          sheet.title = "Tazu widgets";
          sheet.subtitle = base.screen.text() + " · iOS " + base.systemVersion.text() + " · " +
                           platform::formatISO8601(host.entry().date, session.timeZone());
          // Index of the next tile in job order. It runs on across widgets and families without a
          // reset, so both loops must visit the same families in the same order.
          std::size_t next = 0;
          for (const auto& widget : host.widgets()) {
            const auto& c = widget.configuration();
            platform::GallerySection section{c.displayName, c.description, {}};
            for (auto family : c.supportedFamilies) {
              // Read before the inner loop advances the index, so this is the light tile; its size
              // labels the whole row.
              const auto& light = tiles.widgets[next];
              platform::GalleryRow row{std::string(platform::name(family)) + " · " +
                                           sizeText(light.size.width) + " × " +
                                           sizeText(light.size.height),
                                       {}};
              for (int scheme = 0; scheme < 2; ++scheme, ++next) {
                // The tile borrows the rendered widget by address but takes its PNG by move, so
                // the tiles must stay alive and their vector unresized until the sheet's bytes are
                // made.
                row.tiles.push_back({scheme == 0 ? "light" : "dark", &tiles.widgets[next],
                                     std::move(tiles.pngs[next])});
              }
              section.rows.push_back(std::move(row));
            }
            sheet.sections.push_back(std::move(section));
          }

          std::error_code error;
          // A bare "gallery.png" has no parent path and skips this. The error_code overload
          // reports a failure through its argument instead of throwing a filesystem error, so
          // control goes on to the write.
          if (out.has_parent_path()) fs::create_directories(out.parent_path(), error);
          writeFile(out, sheetBytes(host, sheet, html, kSheetScale));
          // Printed after the write, so a write that throws leaves no path on stdout.
          print(out.string() + "\n");
          ctx.exitCode = exitOk;
        });
      });
}

}  // namespace app
