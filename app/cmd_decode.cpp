// `tazu-widgets decode FILE`: decode a snapshot file and print the decoded snapshot as JSON.
#include <memory>
#include <string>
#include <variant>

#include "app/command.h"
#include "app/command_line.h"
#include "app/doctor.h"
#include "app/errors.h"
#include "app/output.h"
#include "app/snapshot_json.h"
#include "app/standard_input.h"
#include "platform/foundation/text_file.h"
#include "snapshot/decode.h"
#include "storage/snapshot_loader.h"

namespace app {
namespace {

// Reads FILE ("-": standard input) as the loader reads the container's file (UTF-8, one leading
// BOM stripped) and prints one JSON object and a newline. Text that is not UTF-8 or does not
// decode fails with the widgets' own message followed by the reason and the byte offset, as
// `check` reports them ("Lỗi định dạng dữ liệu đồng bộ: the top-level value is an array, not an
// object (byte 0)"); a file that cannot be read fails with one line naming it and why ("cannot
// read x.json: No such file or directory").
int runDecode(const std::string& file) {
  const std::string path = readablePath(file);
  auto read = platform::readUtf8Text(path);
  if (const auto* failure = std::get_if<platform::ReadFailure>(&read)) {
    if (*failure == platform::ReadFailure::invalidUtf8) {
      throw Failure(
          exitFailure,
          undecodableFinding("the text is not valid UTF-8", firstBadUtf8Byte(path)).message);
    }
    const std::string reason =
        *failure == platform::ReadFailure::tooLarge
            ? "it is over the cap of " + std::to_string(platform::defaultMaxTextBytes) + " bytes"
            : readFailureReason(path, *failure);
    throw Failure(exitFailure, "cannot read " + echo(displayName(file)) + ": " + reason);
  }
  const auto decoded = tazu::decodeSnapshot(std::get<std::string>(read));
  if (const auto* failure = std::get_if<tazu::DecodeFailure>(&decoded)) {
    throw Failure(exitFailure, undecodableFinding(failure->reason, failure->offset).message);
  }
  const auto* snapshot = std::get_if<tazu::WidgetSnapshot>(&decoded);
  print(snapshotToJson(*snapshot) + "\n");
  return exitOk;
}

}  // namespace

void addDecodeCommand(CLI::App& root, Context& ctx) {
  addCommand(
      root, "decode",
      "Decode a snapshot file (- for standard input) and print the decoded snapshot as one JSON\n"
      "object. Exit 1 when the file cannot be read, or with \"Lỗi định dạng dữ liệu đồng bộ\",\n"
      "the reason and its byte offset when the text is not UTF-8 or does not decode.",
      [&ctx](CommandDefinition& command) {
        auto file = std::make_shared<std::string>();
        command.option("FILE", *file,
                       "The snapshot document (tazu-widget-snapshot.json), or - for standard input",
                       CommandDefinition::Presence::required);
        command.callback([&ctx, file] { ctx.exitCode = runDecode(*file); });
      });
}

}  // namespace app
