// The example device the widget benchmarks run on, at the moment its snapshot was made for.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/calendar.h"
#include "platform/foundation/extension_process.h"

namespace bench {

// The source tree's examples/device, or empty when the tree has none.
std::filesystem::path exampleDevicePath();

// The example's zone and moment: 5 March 2025, 09:41 in Asia/Ho_Chi_Minh.
const platform::TimeZone& exampleZone();
const platform::FixedClock& exampleClock();

// A fresh extension process on the example device at the example moment; with `snapshotFile`,
// that file stands in for the container's snapshot (as `--snapshot FILE` does), with the
// loader's cap lifted to 64 MiB.
//
//   auto process = bench::exampleProcess();
//   tazu::TazuProvider{}.timeline({.process = *process});
std::unique_ptr<platform::ExtensionProcess> exampleProcess(
    const std::filesystem::path& snapshotFile = {});

// A file holding `bytes`, in a folder of the benchmarks' own that is removed at exit.
std::filesystem::path temporaryFile(const std::string& name, const std::string& bytes);

// A folder `name`, made in that same folder.
std::filesystem::path temporaryFolder(const std::string& name);

}  // namespace bench
