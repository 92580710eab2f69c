// The example device of the widget benchmarks (see example_device.h).
#include "bench/example_device.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <utility>

#include "storage/app_group.h"
#include "storage/snapshot_loader.h"

namespace bench {

std::filesystem::path exampleDevicePath() {
  const auto device = std::filesystem::path{TAZU_SOURCE_DIR} / "examples" / "device";
  std::error_code error;
  return std::filesystem::is_directory(device, error) ? device : std::filesystem::path{};
}

const platform::TimeZone& exampleZone() {
  static const platform::TimeZone zone =
      platform::TimeZone::named("Asia/Ho_Chi_Minh").value_or(platform::TimeZone::utc());
  return zone;
}

const platform::FixedClock& exampleClock() {
  using namespace std::chrono;
  static const platform::FixedClock clock{
      exampleZone().toInstant(local_days{year{2025} / March / 5} + hours{9} + minutes{41})};
  return clock;
}

std::unique_ptr<platform::ExtensionProcess> exampleProcess(
    const std::filesystem::path& snapshotFile) {
  platform::ProcessOptions options;
  options.device = exampleDevicePath();
  options.extensionBundle = tazu::extensionBundleName();
  options.clock = &exampleClock();
  options.timeZone = exampleZone();
  if (!snapshotFile.empty()) {
    // The generated documents run to 10 MB, far past the loader's cap: the benchmark measures
    // how the request's cost grows with the text, so it lifts the cap for them.
    options.maxSnapshotBytes = std::size_t{64} << 20;
    options.containerStandIn.emplace();
    options.containerStandIn->emplace(std::string{tazu::snapshotFileName}, snapshotFile);
  }
  return std::make_unique<platform::ExtensionProcess>(std::move(options));
}

namespace {
// The benchmarks' scratch folder, removed with everything in it when the program ends.
struct ScratchFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tazu-bench-" + std::to_string(::getpid()));
  ScratchFolder() { std::filesystem::create_directories(path); }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const ScratchFolder& scratch() {
  static const ScratchFolder folder;
  return folder;
}
}  // namespace

std::filesystem::path temporaryFile(const std::string& name, const std::string& bytes) {
  const auto path = scratch().path / name;
  std::ofstream{path, std::ios::binary | std::ios::trunc}.write(
      bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::filesystem::path temporaryFolder(const std::string& name) {
  const auto path = scratch().path / name;
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace bench
