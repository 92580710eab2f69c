// Opening Pango on first use.
#include "platform/drawing/pango_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/drawing/pango_text.h"

namespace platform::detail {

const char* const pangoLibraryFile = TAZU_PANGO_LIBRARY_FILE;

namespace {

// The table, or why there is none.
struct Loaded {
  PangoLibrary library;
  // Empty when every function was resolved; otherwise the table must not be handed out.
  std::string error;
};

Loaded load() {
  Loaded out;
  // Local: Pango's symbols serve this table alone. Kept open to the end of the process.
  void* handle = dlopen(pangoLibraryFile, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror may return null, which must not be appended to a std::string.
    const char* why = dlerror();
    out.error = std::string("cannot load Pango (") + pangoLibraryFile +
                "): " + (why != nullptr ? why : "unknown error");
    return out;
  }
  PangoLibrary& p = out.library;
// Only the first missing function is named: later failures find `error` already set and leave it.
#define TAZU_PANGO_RESOLVE(name)                                                        \
  p.name = reinterpret_cast<decltype(p.name)>(dlsym(handle, #name));                    \
  if (p.name == nullptr && out.error.empty()) {                                         \
    out.error = std::string("cannot load Pango (") + pangoLibraryFile + "): no " #name; \
  }
  TAZU_PANGO_FUNCTIONS(TAZU_PANGO_RESOLVE)
#undef TAZU_PANGO_RESOLVE
  return out;
}

}  // namespace

const PangoLibrary& pangoLibrary() {
  // Initialised once, with other threads waiting. load() returns a failure instead of throwing,
  // because a throwing initialiser would run again at the next call; the stored error makes each
  // call fail alike.
  static const Loaded loaded = load();
  if (!loaded.error.empty()) throw std::runtime_error(loaded.error);
  return loaded.library;
}

}  // namespace platform::detail

namespace platform {

std::optional<std::string> pangoProblem() noexcept {
  try {
    // Checks only that the file is readable, without loading it, so pangoLibrary() can still throw
    // after this returns none, for instance when a function is missing.
    if (access(detail::pangoLibraryFile, R_OK) == 0) return std::nullopt;
    return std::string("the text library Pango is not installed (no ") + detail::pangoLibraryFile +
           "): install the Debian package libpangocairo-1.0-0";
  } catch (...) {
    return "cannot check for the text library Pango";
  }
}

}  // namespace platform
