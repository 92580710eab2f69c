// `tazu-widgets decode FILE`: decode a snapshot file and print the decoded snapshot as JSON.
#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>

#include "app/command.h"
#include "app/doctor.h"
#include "app/echo.h"
#include "app/snapshot_json.h"
#include "platform/foundation/text_file.h"
#include "snapshot/decode.h"
#include "storage/snapshot_loader.h"

namespace app {
namespace {

// The offset of the first byte of FILE that is not part of well-formed UTF-8, counted after a
// leading BOM, as `check` counts it.
std::size_t firstBadUtf8Byte(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(platform::defaultMaxTextBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const std::string_view text = platform::stripByteOrderMark(bytes);
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  for (const auto* p = begin; p < end;) {
    const std::size_t length = *p < 0x80 ? 1 : platform::utf8SequenceLength(p, end);
    if (length == 0) return static_cast<std::size_t>(p - begin);
    p += length;
  }
  return text.size();
}

// Reads FILE as the loader reads the container's file (UTF-8, one leading BOM stripped) and
// prints one JSON object and a newline. Text that is not UTF-8 or does not decode fails with the
// widgets' own message followed by the reason and the byte offset, as `check` reports them
// ("Lỗi định dạng dữ liệu đồng bộ: the top-level value is an array, not an object (byte 0)"); a
// file that cannot be read fails with one line naming it.
int runDecode(const std::string& file) {
  auto read = platform::readUtf8Text(file);
  if (const auto* failure = std::get_if<platform::ReadFailure>(&read)) {
    if (*failure == platform::ReadFailure::invalidUtf8) {
      throw Failure(exitFailure,
                    undecodableFinding("the text is not valid UTF-8", firstBadUtf8Byte(file)).message);
    }
    throw Failure(exitFailure, "tazu-widgets: " + echo(file) + ": " + std::string(platform::describe(*failure)));
  }
  const auto decoded = tazu::decodeSnapshot(std::get<std::string>(read));
  if (const auto* failure = std::get_if<tazu::DecodeFailure>(&decoded)) {
    throw Failure(exitFailure, undecodableFinding(failure->reason, failure->offset).message);
  }
  const auto* snapshot = std::get_if<tazu::WidgetSnapshot>(&decoded);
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
      "Exit 1 with \"Lỗi định dạng dữ liệu đồng bộ\", the reason and its byte offset when the text\n"
      "is not UTF-8 or does not decode.");
  auto file = std::make_shared<std::string>();
  sub->add_option("FILE", *file, "The snapshot document (tazu-widget-snapshot.json)")->required();
  sub->callback([&ctx, file] { ctx.exitCode = runDecode(*file); });
}

}  // namespace app
