// The program and its modules: no dependency on the text and graphics libraries or the web
// server, the modules found beside the program or in <prefix>/lib/tazu-widgets/, and a missing
// module, or one lacking a symbol, reported in one line.
#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::run;

// What a 64-bit ELF file's dynamic section asks of the loader: the shared libraries it needs
// (DT_NEEDED) and whether its own symbols are bound when it is loaded (DF_BIND_NOW or DF_1_NOW).
struct DynamicSection {
  std::vector<std::string> needed;
  bool bindsNow = false;
};

DynamicSection dynamicSection(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const auto at = [&](std::size_t offset, std::size_t length) {
    if (offset + length > bytes.size()) throw std::runtime_error("truncated ELF file");
    return bytes.data() + offset;
  };
  Elf64_Ehdr header;
  std::memcpy(&header, at(0, sizeof header), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("not a 64-bit ELF file");
  }
  const auto section = [&](std::size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, at(header.e_shoff + index * header.e_shentsize, sizeof s), sizeof s);
    return s;
  };
  DynamicSection found;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr dynamic = section(i);
    if (dynamic.sh_type != SHT_DYNAMIC) continue;
    const Elf64_Shdr strings = section(dynamic.sh_link);
    for (std::size_t offset = 0; offset + sizeof(Elf64_Dyn) <= dynamic.sh_size;
         offset += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, at(dynamic.sh_offset + offset, sizeof entry), sizeof entry);
      if (entry.d_tag == DT_NEEDED)
        found.needed.emplace_back(at(strings.sh_offset + entry.d_un.d_val, 1));
      if ((entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW) != 0) ||
          (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW) != 0))
        found.bindsNow = true;
    }
  }
  return found;
}

// Nor libplist, which only writes property lists (the program reads them with its own readers):
// each library loaded costs every process its start.
TEST(Modules, TheProgramAsksForNoneOfTheLibrariesItsModulesBring) {
  const auto needed = dynamicSection(TAZU_CLI).needed;
  ASSERT_FALSE(needed.empty());
  for (const char* library : {"libpango", "libcairo", "libharfbuzz", "libfontconfig", "libglib",
                              "libgobject", "libpng", "libssl", "libcrypto", "libplist"}) {
    for (const auto& name : needed) {
      EXPECT_NE(name.rfind(library, 0), 0u) << "the program asks for " << name;
    }
  }
}

// A copy of the program in a folder of its own, with or without its modules.
class ProgramCopy {
 public:
  explicit ProgramCopy(const fs::path& bin) : bin_(bin) {
    fs::create_directories(bin_);
    fs::copy_file(TAZU_CLI, program(), fs::copy_options::overwrite_existing);
  }
  fs::path program() const { return bin_ / "tazu-widgets"; }
  // Copies the built module `name` to `folder`.
  static void copyModule(const std::string& name, const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(TAZU_CLI).parent_path() / name, folder / name,
                  fs::copy_options::overwrite_existing);
  }

 private:
  fs::path bin_;
};

const std::vector<std::string> kExample = {"--now", "2025-03-05T09:41", "--time-zone",
                                           "Asia/Ho_Chi_Minh"};

support::RunOptions runFrom(const fs::path& program) {
  support::RunOptions options;
  options.program = program.string();
  return options;
}

std::vector<std::string> withExample(std::vector<std::string> args) {
  args.insert(args.begin(), kExample.begin(), kExample.end());
  return args;
}

TEST(Modules, AMissingModuleIsOneLineAndExitOne) {
  support::TempDir dir;
  const ProgramCopy copy(dir.path() / "bin");
  const support::RunOptions options = runFrom(copy.program());
  for (const auto& args :
       {withExample({"tree", "--widget", "TazuCalendarWidget", "--family", "small"}),
        withExample({"render", "--out", (dir.path() / "out").string()}),
        withExample({"gallery", "--out", (dir.path() / "g.png").string()})}) {
    SCOPED_TRACE(args[kExample.size()]);
    const auto r = run(args, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err,
        "tazu-widgets: cannot load the drawing module: tazu-widgets-render.so is neither in " +
            (dir.path() / "bin").string() + " nor in " +
            (dir.path() / "lib" / "tazu-widgets").string() + "\n");
  }
  const auto serve = run(withExample({"serve", "--port", "0"}), options);
  EXPECT_EQ(serve.exitCode, 1);
  EXPECT_EQ(serve.out, "");
  EXPECT_EQ(serve.err,
            "tazu-widgets: cannot load the preview server: tazu-widgets-serve.so is neither in " +
                (dir.path() / "bin").string() + " nor in " +
                (dir.path() / "lib" / "tazu-widgets").string() + "\n");
  // The commands that do not draw never look for them.
  const auto timeline = run(withExample({"timeline"}), options);
  EXPECT_EQ(timeline.exitCode, 0) << timeline.err;
}

TEST(Modules, AnInstalledProgramFindsItsModuleUnderLib) {
  support::TempDir dir;
  const ProgramCopy copy(dir.path() / "bin");
  ProgramCopy::copyModule("tazu-widgets-render.so", dir.path() / "lib" / "tazu-widgets");
  const auto r = run(withExample({"tree", "--widget", "TazuCalendarWidget", "--family", "small"}),
                     runFrom(copy.program()));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"widget\":\"TazuCalendarWidget\"", 0), 0u) << r.out.substr(0, 80);
}

TEST(Modules, AFileThatIsNotAModuleIsReportedAsSuch) {
  support::TempDir dir;
  const ProgramCopy copy(dir.path() / "bin");
  std::ofstream(dir.path() / "bin" / "tazu-widgets-render.so") << "not a shared object";
  const auto r = run(withExample({"tree", "--widget", "TazuCalendarWidget", "--family", "small"}),
                     runFrom(copy.program()));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("tazu-widgets: cannot load the drawing module: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The program opens its modules lazily, so that the libraries they bring in bind lazily as they
// were built to; a module must therefore bind its own symbols when it is opened, or one it lacks
// would end the process midway through a drawing.
TEST(Modules, EachModuleBindsItsOwnSymbolsWhenOpened) {
  for (const char* module : {"tazu-widgets-render.so", "tazu-widgets-serve.so"}) {
    EXPECT_TRUE(dynamicSection(fs::path(TAZU_CLI).parent_path() / module).bindsNow) << module;
  }
}

TEST(Modules, AModuleLackingASymbolIsRefusedWhenOpenedInOneLine) {
  support::TempDir dir;
  const ProgramCopy copy(dir.path() / "bin");
  fs::copy_file(TAZU_MODULE_LACKING_A_SYMBOL, dir.path() / "bin" / "tazu-widgets-render.so");
  const auto r = run(withExample({"tree", "--widget", "TazuCalendarWidget", "--family", "small"}),
                     runFrom(copy.program()));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("tazu-widgets: cannot load the drawing module: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("tazu_function_no_library_defines"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
