// The program's side of the drawing module: opening it once, and checking it is this build's.
#include "app/drawing.h"

#include <string>

#include "app/command.h"
#include "app/modules.h"
#include "platform/drawing/suppressions.h"

namespace app {
namespace {

struct Loaded {
  const Drawing* drawing = nullptr;
  std::string error;  // why it could not be loaded
};

Loaded load() noexcept {
  try {
    auto entry = reinterpret_cast<DrawingEntryPoint>(
        loadModuleSymbol(drawingModuleName, drawingEntryPoint, "drawing module"));
    if (const Drawing* found = entry(drawingInterfaceVersion)) {
      if (auto problem = found->fontProblem()) return {nullptr, *problem};
      return {found, {}};
    }
    return {nullptr, "cannot load the drawing module: " + std::string(drawingModuleName) +
                         " is from another build of the program"};
  } catch (const Failure& failure) {
    return {nullptr, failure.what()};
  } catch (...) {
    return {nullptr, "cannot load the drawing module"};
  }
}

}  // namespace

const Drawing& drawing() {
  static const Loaded loaded = load();
  if (loaded.drawing == nullptr) throw Failure(exitFailure, loaded.error);
  return *loaded.drawing;
}

}  // namespace app

// The sanitizers ask the program, not its modules, what to overlook: what the drawing module's
// text libraries lose or seem to race on (platform/drawing/suppressions.h).
TAZU_SANITIZER_SUPPRESSIONS()
