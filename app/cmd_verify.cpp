// `tazu-widgets verify DIR`: the images `render` would draw, compared with the golden PNGs of the
// same names in DIR, with a line per image, a difference image for each that differs and one
// HTML report; or, with --update, the goldens rewritten where they differ.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "app/command.h"
#include "app/command_line.h"
#include "app/golden_check.h"
#include "app/output.h"
#include "app/render_jobs.h"
#include "app/session.h"
#include "app/widget_jobs.h"
#include "platform/views/widget_host.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Redraws the images and judges each against a stored PNG, in one of two modes: a plain run writes
// only to the report folder, while --update writes to the golden folder and makes no report. The
// callback validates the options and folders, chooses the jobs with chooseJobs, and has worker
// threads run checkImage, which fills one Outcome per job. Goldens that no job accounts for are
// appended once the threads are done. A single loop then prints the lines and counts the verdicts,
// and those counts decide the summary and the exit code.
struct VerifyOptions : WidgetChoice {
  std::string goldens;
  std::string os = "18.0";
  std::string screen = "390x844";
  std::string scale = "3";
  std::optional<std::string> dates;
  std::string tolerance = defaultTolerance;
  std::string report = "verify-report";
  bool update = false;
  bool failOnOverflow = false;
};

// While one image is checked its worker holds the bitmap, the rendering's and the golden's
// pixels and, when they differ, the difference image: four bitmaps' worth.
constexpr double kBitmapsPerCheck = 4;

// What one job produced.
struct Outcome {
  ImageCheck check;
  std::optional<std::string> error;   // the job failed: the command's failure
  std::vector<std::string> warnings;  // overflow (unless it fails the run) and link warnings
};

// Compares the paths after making them absolute and resolving links and dots, so `goldens` and
// `./goldens` are equal. The weak form also accepts a path whose last parts don't exist yet, as
// with a report folder still to be made. If either path cannot be resolved, the answer is false.
bool sameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec1, ec2;
  const auto x = fs::weakly_canonical(fs::absolute(a), ec1);
  const auto y = fs::weakly_canonical(fs::absolute(b), ec2);
  return !ec1 && !ec2 && x == y;
}

// Deletes a regular file and nothing else: the status is taken without following links, so a link
// or a folder of that name stays. Errors are dropped, because a leftover image is no reason to
// fail the check.
void removeIfThere(const fs::path& path) {
  std::error_code ignored;
  if (fs::is_regular_file(fs::symlink_status(path, ignored))) fs::remove(path, ignored);
}

// Succeeds for a folder that already exists. The second test covers a path that is there but isn't
// a folder, for which the error code may be clear.
void makeFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) {
    throw Failure(exitFailure, "cannot write to " + folder.string() + ": " +
                                   (error ? error.message() : "not a folder"));
  }
}

// The PNGs of the golden folder that no job draws, by name.
std::vector<std::string> extraGoldens(const fs::path& folder, const std::set<std::string>& drawn) {
  std::vector<std::string> extra;
  std::error_code error;
  // Looks at the folder itself, not at subfolders. A folder that cannot be opened gives an empty
  // list, and an error on the way ends the walk with the names found so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".png") && !drawn.contains(name)) extra.push_back(name);
  }
  // Directory order is unspecified; sorting gives the same report each time.
  std::sort(extra.begin(), extra.end());
  return extra;
}

// Checks one rendering against its golden, writing what the run writes for it.
void checkImage(const WidgetHost& host, const VerifyOptions& options,
                const platform::PixelTolerance& tolerance, const WidgetJob& job, Outcome& outcome) {
  ImageCheck& check = outcome.check;
  // Set before anything can fail, because the callback builds the set of drawn names from every
  // outcome. Without it, the golden of a job that failed to render would be listed as extra.
  check.name = host.fileName(job, "png");
  check.overflowFails = options.failOnOverflow;
  const auto result = host.render(job);
  if (const auto* failed = std::get_if<platform::RenderError>(&result)) {
    outcome.error = failed->message;
    return;
  }
  const auto& widget = std::get<platform::RenderedWidget>(result);
  check.overflow = widget.overflow;
  // With --fail-on-overflow the overflow becomes the verdict further down, so a warning would say
  // it twice.
  if (!options.failOnOverflow) {
    if (auto message = platform::overflowMessage(widget)) outcome.warnings.push_back(*message);
  }
  for (const auto& warning : widget.warnings) outcome.warnings.push_back(warning);

  const fs::path golden = fs::path(options.goldens) / check.name;
  const fs::path report = options.report;
  const fs::path actual = report / actualFileName(check.name);
  const fs::path difference = report / differenceFileName(check.name);
  std::error_code error;
  // The status is that of the entry itself, so a link whose target is gone still counts as present
  // and goes to the comparison. So does any status error other than not found.
  if (fs::symlink_status(golden, error).type() == fs::file_type::not_found) {
    // Drawn where it is wanted: as the new golden, or in the report.
    if (auto written = host.drawing().writeImage(widget, platform::ImageFormat::png,
                                                 options.update ? golden : actual)) {
      // No return is needed: the verdict is still set below, but the reporting loop skips an
      // outcome that has an error.
      outcome.error = written->message;
    }
    // With no golden there is nothing to differ from, so a difference image from an earlier run
    // would mislead.
    if (!options.update) removeIfThere(difference);
    check.verdict = options.update ? Verdict::added : Verdict::missing;
  } else {
    // Where the comparison may write: over the golden itself with --update, and without a
    // difference image; otherwise both files go into the report folder.
    const platform::ComparisonFiles files = options.update
                                                ? platform::ComparisonFiles{golden, std::nullopt}
                                                : platform::ComparisonFiles{actual, difference};
    auto compared = host.drawing().compareWithPng(widget, golden, tolerance, files);
    if (auto* failed = std::get_if<platform::ImageError>(&compared)) {
      outcome.error = failed->message;
      return;
    }
    check.comparison = std::get<platform::ImageComparison>(compared);
    check.verdict = check.comparison->matches() ? Verdict::match : Verdict::differs;
    // An earlier run may have left files under these names. On a match both go; when the
    // comparison reports a golden error only the difference image goes, and the actual one stays
    // for the report.
    if (!options.update && check.comparison->matches()) removeIfThere(actual);
    if (!options.update && (check.comparison->matches() || check.comparison->goldenError)) {
      removeIfThere(difference);
    }
    // Renamed so that a rewritten golden isn't counted as failing. A golden that matched keeps its
    // match verdict.
    if (options.update && check.verdict == Verdict::differs) check.verdict = Verdict::updated;
  }
  // Overflow replaces only match, added and updated. An image that both differs and overflows is
  // reported as differs. With --update the golden may have been written all the same, but it is
  // then counted under overflows, not under updated or added.
  if (options.failOnOverflow && check.overflow && check.verdict != Verdict::missing &&
      check.verdict != Verdict::differs) {
    check.verdict = Verdict::overflows;
  }
}

// Gives "1 image", but "0 images" and "2 images". The words may be verbs too: 1 with "differs" and
// "differ" gives "1 differs".
std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void addVerifyCommand(CLI::App& root, Context& ctx) {
  addCommand(
      root, "verify",
      "Draw the PNG images render would and compare each with the golden of the same name in DIR:\n"
      "one line per image (match, differs, missing, extra, overflows), a difference image for\n"
      "each that differs and one HTML report in --report. With --update, write the goldens that\n"
      "differ or are missing instead. Exit 0 when all match, 1 on any difference, missing or "
      "extra\n"
      "golden (or overflow, with --fail-on-overflow), 2 for a bad option value.",
      [&ctx](CommandDefinition& command) {
        auto options = std::make_shared<VerifyOptions>();
        command.option("DIR", options->goldens, "The folder of golden PNGs",
                       CommandDefinition::Presence::required);
        addWidgetChoiceOptions(command, *options);
        command.option("--os", options->os,
                       "The system version, 15.2 or later, e.g. 16.4 (default: 18.0)");
        command.option("--screen", options->screen, "The screen in points, WxH (default: 390x844)");
        command.option("--scale", options->scale, "Pixels per point, 1 to 8 (default: 3)");
        command.option("--dates", options->dates, datesHelp);
        command.option(
            "--tolerance", options->tolerance,
            "C,F: a pixel differs when a channel is off by more than C levels; an image matches\n"
            "when at most F of its pixels differ, a fraction or a percentage, and no 3x3 patch of\n"
            "them (default: 8,0.05%)");
        command.option(
            "--report", options->report,
            "The folder for report.html and the actual and difference images, made if missing\n"
            "(default: verify-report)");
        command.flag("--update", options->update, "Write the goldens that differ or are missing");
        command.flag("--fail-on-overflow", options->failOnOverflow,
                     "An image whose content overflows its widget fails too");
        command.callback([&ctx, options] {
          const auto tolerance = parseToleranceOption(options->tolerance);
          const auto schemes = parseSchemesOption(options->colorScheme);
          const platform::RenderRequest base{.systemVersion = parseOsOption(options->os),
                                             .screen = parseScreenOption(options->screen),
                                             .pixelScale = parseScaleOption(options->scale)};
          const fs::path goldens = options->goldens;
          std::error_code error;
          const auto status = fs::status(goldens, error);
          // Something that isn't a folder is refused in both modes. A missing folder is refused
          // only without --update, which creates it further down.
          if (fs::exists(status) && !fs::is_directory(status)) {
            throw Failure(exitUsage, "not a folder: " + options->goldens);
          }
          if (!fs::exists(status) && !options->update) {
            throw Failure(exitUsage,
                          "no such golden folder: " + options->goldens + " (--update writes it)");
          }
          // checkImage writes and deletes images in the report folder, so the goldens must not
          // live there. With --update nothing goes into the report folder, and the test is
          // skipped.
          if (!options->update && sameFolder(options->report, goldens)) {
            throw Failure(exitUsage,
                          "the report cannot go into the golden folder: " + options->report);
          }

          Session session = openSession(ctx.global);
          const platform::Date now = session.clock().now();
          const WidgetHost host = widgetHostFor(session, options->dates);
          const auto jobs = host.forEachEntry(chooseJobs(host, *options, base, schemes));
          // Only the folder this mode writes to is made, and only after the jobs are chosen, so a
          // bad choice leaves nothing behind.
          makeFolder(options->update ? goldens : fs::path(options->report));

          // Workers hold references into this vector, one element each. It may grow only after
          // parallelFor has returned, as it does for the extra goldens, since growing can move the
          // elements.
          std::vector<Outcome> outcomes(jobs.size());
          const std::size_t threads =
              renderThreads(jobs, true, std::thread::hardware_concurrency(), kBitmapsPerCheck);
          parallelFor(jobs.size(), threads, [&](std::size_t i) {
            checkImage(host, *options, tolerance, jobs[i], outcomes[i]);
          });

          std::set<std::string> drawn;
          for (const Outcome& outcome : outcomes) drawn.insert(outcome.check.name);
          // Extra means not drawn by this run. When the options narrow the choice to one widget,
          // the goldens of the other widgets in the folder are listed here and make the exit code
          // 1.
          for (const auto& name : extraGoldens(goldens, drawn)) {
            Outcome& extra = outcomes.emplace_back();
            extra.check.name = name;
            extra.check.verdict = Verdict::extra;
          }

          // Reported in job order, the extra goldens last; the first failure is the command's.
          std::optional<std::string> failure;
          std::vector<ImageCheck> checks;
          // Indexed by the verdict's enum value, so the values have to stay below verdictCount.
          std::size_t count[verdictCount] = {};
          for (Outcome& outcome : outcomes) {
            for (const auto& warning : outcome.warnings)
              std::fprintf(stderr, "%s\n", warning.c_str());
            if (outcome.error) {
              // A failed job gets no verdict line and no place in the counts or the report; its
              // warnings have already been printed.
              if (!failure) failure = outcome.error;
              continue;
            }
            std::printf("%s\n", verdictLine(outcome.check).c_str());
            ++count[static_cast<int>(outcome.check.verdict)];
            // Moved last, after the line and the count have read it; the outcome's check must not
            // be used from here on.
            checks.push_back(std::move(outcome.check));
          }
          const auto n = [&](Verdict v) { return count[static_cast<int>(v)]; };
          // Taken from the jobs, because `outcomes` also holds the extra goldens by now.
          const std::size_t images = jobs.size();
          // With --update, differs has become updated and missing is never given, so only
          // overflows can count here.
          const std::size_t failing =
              n(Verdict::differs) + n(Verdict::missing) + n(Verdict::overflows);

          std::string summary;
          if (options->update) {
            summary = "goldens in " + goldens.string() + ": " +
                      std::to_string(n(Verdict::updated)) + " updated, " +
                      std::to_string(n(Verdict::added)) + " added, " +
                      std::to_string(n(Verdict::match)) + " unchanged";
            if (n(Verdict::overflows) > 0)
              summary += ", " + plural(n(Verdict::overflows), "overflows", "overflow");
            if (n(Verdict::extra) > 0)
              summary += "; " + plural(n(Verdict::extra), "extra golden", "extra goldens") +
                         " left in place";
          } else {
            summary = plural(images, "image", "images") + ": " + std::to_string(images - failing) +
                      " match";
            if (failing > 0) {
              // Pairs each failing verdict with its two word forms, in a fixed order. One
              // differing and two missing images add ", 1 differs, 2 missing"; a zero count adds
              // nothing.
              struct Part {
                Verdict verdict;
                const char* one;
                const char* many;
              };
              const Part parts[] = {{Verdict::differs, "differs", "differ"},
                                    {Verdict::missing, "missing", "missing"},
                                    {Verdict::overflows, "overflows", "overflow"}};
              for (const Part& part : parts) {
                if (n(part.verdict) > 0)
                  summary += ", " + plural(n(part.verdict), part.one, part.many);
              }
            }
            if (n(Verdict::extra) > 0)
              summary += "; " + plural(n(Verdict::extra), "extra golden", "extra goldens");

            ReportContext report;
            // Copied before the report's own path is added to the summary, so the page title
            // doesn't contain it.
            report.title = summary;
            report.subtitle =
                "goldens: " + goldens.string() + " · " + base.screen.text() + " · iOS " +
                base.systemVersion.text() + " · scale " + options->scale + " · tolerance " +
                toleranceText(tolerance) + " · " +
                (options->dates ? "each day of " + *options->dates + " at the time of "
                                : std::string()) +
                platform::formatISO8601(now, session.timeZone()) + " (" +
                std::string(session.timeZone().name()) + ")";
            report.goldens = goldens;
            report.folder = options->report;
            report.pixelScale = base.pixelScale;
            const fs::path page = report.folder / "report.html";
            const std::string html = reportHtml(report, checks);
            try {
              writeFile(page, html);
            } catch (const Failure& cannot) {
              // An unwritable report doesn't cut the run short: the summary is still printed, and
              // an earlier image failure keeps precedence.
              if (!failure) failure = cannot.what();
            }
            summary += "; report: " + page.string();
          }
          std::printf("%s\n", summary.c_str());
          // Flushed before the throw, so the lines are out before the failure is reported.
          std::fflush(stdout);
          if (failure) throw Failure(exitFailure, *failure);
          // The sum is compared before the choice is made. Updated and added goldens don't count,
          // so an --update run that rewrites files can still end with exitOk, while an extra
          // golden gives exitFailure in both modes.
          ctx.exitCode = failing + n(Verdict::extra) > 0 ? exitFailure : exitOk;
        });
      });
}

}  // namespace app
