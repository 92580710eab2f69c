// Finding and opening the program's modules with dlopen.
#include "app/modules.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

#include "app/command.h"

#ifndef TAZU_MODULE_DIR
#error "TAZU_MODULE_DIR must be defined by the build"
#endif

namespace app {

namespace fs = std::filesystem;

std::vector<fs::path> moduleCandidates(const fs::path& program, std::string_view name) {
  const fs::path folder = program.parent_path();
  return {folder / name, (folder / TAZU_MODULE_DIR).lexically_normal() / name};
}

void* loadModuleSymbol(std::string_view name, const char* symbol, std::string_view what) {
  const auto fail = [&](const std::string& reason) {
    return Failure(exitFailure, "cannot load the " + std::string(what) + ": " + reason);
  };
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) throw fail("cannot find the program's own file: " + error.message());
  const auto candidates = moduleCandidates(program, name);
  for (const fs::path& path : candidates) {
    if (!fs::exists(path, error)) continue;
    // Lazy: the libraries the module brings in that bind lazily (Xlib and xcb, which Cairo links,
    // fontconfig, zlib and a few more) keep doing so, rather than resolving some 1,300 functions
    // they could call as the module opens. The module itself is linked to bind at once
    // (-z now), so a symbol it lacks still fails here, as a clear error, not midway through a
    // drawing.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) {
      const char* reason = ::dlerror();
      throw fail(reason != nullptr ? reason : path.string());
    }
    ::dlerror();
    if (void* found = ::dlsym(module, symbol)) return found;
    throw fail(path.string() + " is not a module of this program");
  }
  throw fail(std::string(name) + " is neither in " + candidates[0].parent_path().string() +
             " nor in " + candidates[1].parent_path().string());
}

}  // namespace app
