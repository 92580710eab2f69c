// `tazu-widgets decode FILE`: decode a snapshot file and print the decoded snapshot as JSON.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <variant>

#include "app/command.h"
#include "app/snapshot_json.h"
#include "platform/foundation/text_file.h"
#include "snapshot/decode.h"
#include "storage/snapshot_loader.h"

namespace app {
namespace {

// Reads FILE as the loader reads the container's file (UTF-8, one leading BOM stripped) and
// prints one JSON object and a newline. Text that is not UTF-8 or does not decode fails with the
// widgets' own message; a file that cannot be read fails with one line naming it.
int runDecode(const std::string& file) {
  auto read = platform::readUtf8Text(file);
  if (const auto* failure = std::get_if<platform::ReadFailure>(&read)) {
    if (*failure == platform::ReadFailure::invalidUtf8) {
      throw Failure(exitFailure, std::string(tazu::statusBadFormat));
    }
    throw Failure(exitFailure, "tazu-widgets: " + file + ": " + std::string(platform::describe(*failure)));
  }
  const auto decoded = tazu::decodeSnapshot(std::get<std::string>(read));
  const auto* snapshot = std::get_if<tazu::WidgetSnapshot>(&decoded);
  if (snapshot == nullptr) throw Failure(exitFailure, std::string(tazu::statusBadFormat));
  std::string out = snapshotToJson(*snapshot);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
  return exitOk;
}

}  // namespace

void addDecodeCommand(CLI::App& root, Context& ctx) {
  auto* sub = root.add_subcommand(
      "decode",
      "Decode a snapshot file and print the decoded snapshot as one JSON object.\n"
      "Exit 1 with \"Lỗi định dạng dữ liệu đồng bộ\" when the text is not UTF-8 or does not decode.");
  auto file = std::make_shared<std::string>();
  sub->add_option("FILE", *file, "The snapshot document (tazu-widget-snapshot.json)")->required();
  sub->callback([&ctx, file] { ctx.exitCode = runDecode(*file); });
}

}  // namespace app
