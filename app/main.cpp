// Entry point of `tazu-widgets`, the command-line widget host.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>

#include "app/command.h"
#include "app/echo.h"

namespace {

// Every command, in the order --help lists them.
struct Command {
  const char* name;
  void (*add)(CLI::App& root, app::Context& ctx);
};
constexpr Command commands[] = {
    {"decode", app::addDecodeCommand},     {"resolve", app::addResolveCommand},
    {"timeline", app::addTimelineCommand}, {"widgets", app::addWidgetsCommand},
    {"tree", app::addTreeCommand},         {"layout", app::addLayoutCommand},
    {"render", app::addRenderCommand},     {"verify", app::addVerifyCommand},
    {"gallery", app::addGalleryCommand},   {"check", app::addCheckCommand},
    {"serve", app::addServeCommand},
};

}  // namespace

#ifndef TAZU_VERSION
#define TAZU_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
  app::Context ctx;
  CLI::App root{"tazu-widgets: the Tazu home-screen widgets, hosted on the command line.\n"
                "Exit codes: 0 success, 1 the input could not be read or decoded, 2 usage error."};
  root.set_version_flag("--version", std::string("tazu-widgets ") + TAZU_VERSION);
  root.require_subcommand(1);
  root.fallthrough();

  auto& g = ctx.global;
  root.add_option("--device", g.device, "The device folder (default: the bundled example device)");
  root.add_option("--bundle", g.bundle, "The extension's bundle folder (default: found in the device)");
  root.add_option("--snapshot", g.snapshot,
                  "Read the snapshot from FILE as if it were the container's file");
  root.add_option("--now", g.now, "The current time, ISO 8601 (local to the device zone without an offset)");
  root.add_option("--time-zone", g.timeZone, "The device time zone, IANA name (default: TZ, else the system's)");
  root.add_option("--base-bundle-id", g.baseBundleId, "The host app's base bundle identifier for this run");

  for (const Command& command : commands) command.add(root, ctx);

  try {
    root.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return root.exit(e);  // --help, --version
    // CLI11 writes the values it refuses into its own words: the whole line is cut, with room
    // for the words.
    std::cerr << "tazu-widgets: " << app::echo(e.what(), 2 * app::echoLimit) << "\n";
    return app::exitUsage;
  } catch (const app::Failure& f) {
    // Verbatim: some messages are the widgets' own texts, and values are cut where they are
    // put in (app/echo.h).
    std::cerr << f.what() << "\n";
    return f.exitCode;
  } catch (const std::exception& e) {
    std::cerr << "tazu-widgets: " << app::echo(e.what(), 2 * app::echoLimit) << "\n";
    return app::exitFailure;
  }
  std::fflush(stdout);
  return ctx.exitCode;
}
