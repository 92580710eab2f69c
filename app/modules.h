// Opening the program's loadable modules, which keep heavy libraries out of the commands that do
// not need them (see app/drawing.h).
//
// A module named NAME is looked for beside the program, then in the folder it is installed to,
// found from the program's own folder: <prefix>/lib/tazu-widgets/ for a program in <prefix>/bin/
// (the build's CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_BINDIR); the first that exists is opened.
//
//   auto* entry = reinterpret_cast<app::DrawingEntryPoint>(
//       app::loadModuleSymbol("tazu-widgets-render.so", "tazu_widgets_drawing", "drawing module"));
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace app {

// The paths NAME is looked for at, in order, for a program at `program`.
std::vector<std::filesystem::path> moduleCandidates(const std::filesystem::path& program,
                                                    std::string_view name);

// `symbol` of module `name`, opened once for the process and never closed. Throws
// app::Failure(exitFailure, "cannot load the WHAT: <reason>") when the module is
// missing, cannot be opened or lacks the symbol.
void* loadModuleSymbol(std::string_view name, const char* symbol, std::string_view what);

}  // namespace app
