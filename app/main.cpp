// Entry point of `tazu-widgets`, the command-line widget host.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include "app/command.h"
#include "app/command_line.h"
#include "app/errors.h"
#include "app/output.h"
#include "app/session.h"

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

// The command a run names, when the words alone tell it: the first word that is neither one of
// `root`'s options that take a value (`--now T`, `--now=T`) nor such a value, provided no other
// word is a command's name. Then only that command needs adding to the parser: no other
// command's name is there for it to meet. Null otherwise (no command, an unknown one, --help
// before it, another command's name among the words): every command is added, as the program's
// --help and the errors that list the commands need.
const Command* namedCommand(const CLI::App& root, int argc, char** argv) {
  const auto commandNamed = [](std::string_view word) -> const Command* {
    for (const Command& command : commands) {
      if (word == command.name) return &command;
    }
    return nullptr;
  };
  int at = 1;
  while (at < argc && argv[at][0] == '-') {
    const std::string_view word = argv[at];
    const std::size_t equals = word.find('=');
    const CLI::Option* option = root.get_option_no_throw(std::string(word.substr(0, equals)));
    if (option == nullptr || option->get_items_expected_min() == 0) return nullptr;
    at += equals == std::string_view::npos ? 2 : 1;
  }
  if (at >= argc) return nullptr;
  const Command* named = commandNamed(argv[at]);
  if (named == nullptr) return nullptr;
  for (int later = at + 1; later < argc; ++later) {
    if (commandNamed(argv[later]) != nullptr) return nullptr;
  }
  return named;
}

}  // namespace

#ifndef TAZU_VERSION
#define TAZU_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
  app::Context ctx;
  CLI::App root{"tazu-widgets: the Tazu home-screen widgets, hosted on the command line.",
                std::string(app::programName)};
  root.footer(app::exitCodesHelp);
  root.set_version_flag("--version", std::string("tazu-widgets ") + TAZU_VERSION);
  root.require_subcommand(1);
  root.fallthrough();

  auto& g = ctx.global;
  root.add_option("--device", g.device, "The device folder (default: the bundled example device)")
      ->type_name("DIR");
  root.add_option("--bundle", g.bundle,
                  "The extension's bundle folder (default: found in the device)")
      ->type_name("DIR");
  root.add_option(
          "--snapshot", g.snapshot,
          "Read the snapshot from FILE as if it were the container's file (- for standard input)")
      ->type_name("FILE");
  root.add_option("--now", g.now,
                  "The current time, ISO 8601, local to the device zone without an offset: " +
                      std::string(app::nowRule))
      ->type_name("TIME");
  root.add_option("--time-zone", g.timeZone,
                  "The device time zone, IANA name (default: TZ, else the system's)")
      ->type_name("NAME");
  root.add_option("--base-bundle-id", g.baseBundleId,
                  "The host app's base bundle identifier for this run")
      ->type_name("B");

  if (const Command* named = namedCommand(root, argc, argv)) {
    named->add(root, ctx);
  } else {
    for (const Command& command : commands) command.add(root, ctx);
  }
  app::describeGlobalOptions(root);

  try {
    root.parse(argc, argv);
    app::finishOutput();
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help, --version: printed and checked as any output
      std::ostringstream text;
      const int code = root.exit(e, text, text);
      app::print(text.str());
      try {
        app::finishOutput();
      } catch (const app::Failure& f) {
        std::fputs(app::errorLine(f.what()).c_str(), stderr);
        return f.exitCode;
      }
      return code;
    }
    std::fputs(app::errorLine(app::explainParseError(root, e)).c_str(), stderr);
    return app::exitUsage;
  } catch (const app::Failure& f) {
    try {
      app::finishOutput();  // what the command printed before it failed
    } catch (const app::Failure&) {
      // The command's own failure is the one to report.
    }
    std::fputs(app::errorLine(f.what()).c_str(), stderr);
    return f.exitCode;
  } catch (const std::exception& e) {
    std::fputs(app::errorLine(e.what()).c_str(), stderr);
    return app::exitFailure;
  }
  return ctx.exitCode;
}
