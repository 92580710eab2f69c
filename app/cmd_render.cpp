// `tazu-widgets render`: images of the widgets for one timeline entry, one file per widget,
// family and scheme, rendered on several threads.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "app/command.h"
#include "app/command_line.h"
#include "app/date_range.h"
#include "app/errors.h"
#include "app/output.h"
#include "app/render_jobs.h"
#include "app/render_manifest.h"
#include "app/session.h"
#include "app/widget_jobs.h"
#include "platform/drawing/image_format.h"
#include "platform/views/widget_host.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Turns the chosen widgets, families and schemes into image files, and holds chooseJobs, which the
// verify command calls too. The callback parses the option strings, opens the session, lets
// chooseJobs expand the choice into jobs, and makes the output folder. Worker threads then draw
// and write, each job filling its own Outcome, and a single loop afterwards does the printing. No
// worker prints, so the output order doesn't depend on thread timing. One failed job doesn't stop
// the others, and its message is thrown once everything else has been reported.
struct RenderOptions : WidgetChoice {
  std::string os = "18.0";
  std::string screen = "390x844";
  std::string scale = "3";
  std::string format = "png";
  std::string out = ".";
  std::optional<std::string> dates;  // FROM..TO
  bool json = false;
};

// What one job produced.
struct Outcome {
  fs::path path;
  std::optional<std::string> error;    // the job failed: a line for stderr
  std::vector<std::string> warnings;   // overflow and link warnings, naming the file
  std::optional<RenderedImage> image;  // what was written, for the manifest
};

}  // namespace

// The jobs asked for: every chosen widget × every asked family it offers × every scheme, each
// once however often it was named. A widget named explicitly must offer at least one of the
// asked families.
std::vector<WidgetJob> chooseJobs(const WidgetHost& host, const WidgetChoice& options,
                                  const platform::RenderRequest& base,
                                  const std::vector<platform::ColorScheme>& schemes) {
  // Pointers to the host's own widgets: the jobs keep them, so the host has to outlive the jobs.
  // Comparing addresses is enough to drop a widget that was named twice.
  std::vector<const tazu::StaticConfiguration*> widgets;
  for (const auto& kind : options.widgets) {
    const auto* widget = &host.widget(kind);
    if (std::find(widgets.begin(), widgets.end(), widget) == widgets.end())
      widgets.push_back(widget);
  }
  // No widget named means all that the host has.
  if (widgets.empty()) {
    for (const auto& widget : host.widgets()) widgets.push_back(&widget);
  }
  std::vector<platform::WidgetFamily> asked;
  for (const auto& family : options.families) {
    const auto parsed = parseFamilyOption(family);
    // Compared after parsing, so two spellings that parse to the same family count once.
    if (std::find(asked.begin(), asked.end(), parsed) == asked.end()) asked.push_back(parsed);
  }

  std::vector<WidgetJob> jobs;
  for (const auto* widget : widgets) {
    // Remembered so that the check after the loops can tell whether this widget added a job.
    const std::size_t before = jobs.size();
    // The walk follows the widget's own list, so job order doesn't depend on the order of the
    // options. With large and small asked, a widget listing small, medium, large and two schemes
    // gives four jobs: small twice, then large twice.
    for (auto family : widget->configuration().supportedFamilies) {
      if (!asked.empty() && std::find(asked.begin(), asked.end(), family) == asked.end()) continue;
      for (auto scheme : schemes) {
        // Each job gets its own copy of the base request, and only the family and scheme are
        // changed in it.
        WidgetJob job{widget, base};
        job.request.family = family;
        job.request.colorScheme = scheme;
        jobs.push_back(job);
      }
    }
    // Only a widget that was asked for by name is an error here. When the list is the host's whole
    // set, a widget without the family is passed over.
    if (jobs.size() == before && !options.widgets.empty()) {
      throw Failure(exitUsage,
                    widget->kind() + " does not offer " + echo(options.families.front()) +
                        (options.families.size() > 1 ? " or the other families asked for" : ""));
    }
  }
  // Reached only when no widget was named, since a named one without jobs has already thrown.
  if (jobs.empty()) throw Failure(exitUsage, "no widget offers the families asked for");
  return jobs;
}

void addRenderCommand(CLI::App& root, Context& ctx) {
  addCommand(
      root, "render",
      "Render widget images for one timeline entry: KIND-FAMILY-SCHEME.EXT in --out, one per\n"
      "widget, offered family and scheme (each once, however often named); prints each path\n"
      "written, or with --json a manifest. Overflow and link warnings go to stderr, one line per\n"
      "image naming its file. Exit 2 for a bad option value, 1 when a file cannot be written.",
      [&ctx](CommandDefinition& command) {
        // Shared because the callback runs after this lambda has returned: its captured copy keeps
        // the option strings alive until then.
        auto options = std::make_shared<RenderOptions>();
        addWidgetChoiceOptions(command, *options);
        command.option("--os", options->os,
                       "The system version, 15.2 or later, e.g. 16.4 (default: 18.0)");
        command.option("--screen", options->screen, "The screen in points, WxH (default: 390x844)");
        command.option("--scale", options->scale, "Pixels per point for PNG, 1 to 8 (default: 3)");
        command.option("--format", options->format, "png, svg or pdf (default: png)");
        command.option("--out", options->out,
                       "The folder to write into, made if missing (default: .)");
        command.option("--dates", options->dates, datesHelp);
        command.flag("--json", options->json,
                     "Print a manifest instead of the paths: "
                     "[{\"file\",\"widget\",\"family\",\"scheme\",\"size\",\n"
                     "\"overflow\",\"url\"},…], sizes in points");
        command.callback([&ctx, options] {
          const auto schemes = parseSchemesOption(options->colorScheme);
          const auto format = platform::parseImageFormat(options->format);
          if (!format)
            throw Failure(exitUsage, "unknown image format: " + echo(options->format) +
                                         " (use png, svg or pdf)");
          // Family and scheme are left out here because chooseJobs sets them for each job.
          const platform::RenderRequest base{.systemVersion = parseOsOption(options->os),
                                             .screen = parseScreenOption(options->screen),
                                             .pixelScale = parseScaleOption(options->scale)};
          Session session = openSession(ctx.global);
          const WidgetHost host = widgetHostFor(session, options->dates);
          const auto jobs = host.forEachEntry(chooseJobs(host, *options, base, schemes));

          const fs::path out = options->out;
          std::error_code error;
          // Made only after the jobs are chosen, so a family no widget offers fails without
          // leaving a new folder behind. A folder that already exists is no error.
          fs::create_directories(out, error);
          // The second test catches a path that is there but is no folder while the error code is
          // clear; ENOTDIR then supplies the reason.
          if (error || !fs::is_directory(out)) {
            throw Failure(exitFailure,
                          "cannot write to " + echo(out.string()) + ": " +
                              (error ? systemReason(error.value()) : systemReason(ENOTDIR)));
          }

          // Sized before the threads start: each worker writes only the element of its own index,
          // so no lock is needed and no element moves.
          std::vector<Outcome> outcomes(jobs.size());
          const bool png = *format == platform::ImageFormat::png;
          const auto largest = largestImage(jobs);
          parallelFor(jobs.size(), renderThreads(jobs, png), [&](std::size_t i) {
            // Each worker's bitmap memory is made the largest image's before its first image.
            if (png && largest) {
              host.drawing().reserveImageMemory(largest->size, largest->pixelScale);
            }
            const WidgetJob& job = jobs[i];
            Outcome& outcome = outcomes[i];
            // Set before rendering, because the warnings and the manifest entry are both made from
            // it.
            outcome.path = out / host.fileName(job, platform::name(*format));
            const auto result = host.render(job);
            // Ends this job only; the other indexes are still drawn.
            if (const auto* failed = std::get_if<platform::RenderError>(&result)) {
              outcome.error = failed->message;
              return;
            }
            const auto& widget = std::get<platform::RenderedWidget>(result);
            // Collected before the write, so an image that cannot be written still has its
            // warnings reported.
            outcome.warnings = imageNotes(widget, outcome.path);
            // A value returned here is the error; an empty result means the file was written.
            // Every job therefore ends with either `error` or `image` set, never both.
            if (auto written = host.drawing().writeImage(widget, *format, outcome.path)) {
              outcome.error = written->message;
            } else {
              outcome.image = renderedImage(widget, outcome.path);
            }
          });

          // Reported in job order, whatever order the threads finished in; the first failure is the
          // command's, after every path that was written.
          std::optional<std::string> failure;
          std::vector<RenderedImage> written;
          for (const Outcome& outcome : outcomes) {
            for (const auto& warning : outcome.warnings) warn(warning);
            if (outcome.error) {
              // If jobs 2 and 5 fail, the command ends with the message of job 2, and that of job
              // 5 is not shown.
              if (!failure) failure = outcome.error;
              continue;
            }
            if (options->json) {
              // The dereference relies on `image` being set whenever `error` is not.
              written.push_back(*outcome.image);
            } else {
              print(outcome.path.string() + "\n");
            }
          }
          // Printed even after a failure, and then lists just the images that were written.
          if (options->json) print(manifestJson(written) + "\n");
          if (failure) throw Failure(exitFailure, *failure);
          ctx.exitCode = exitOk;
        });
      });
}

}  // namespace app
