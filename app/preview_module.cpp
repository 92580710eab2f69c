// The program's side of the preview server module.
#include "app/preview_module.h"

#include "app/modules.h"

namespace app {

LoadedPreviewServer::LoadedPreviewServer(const GlobalOptions& global) {
  auto entry = reinterpret_cast<PreviewEntryPoint>(
      loadModuleSymbol(previewModuleName, previewEntryPoint, "preview server"));
  std::string error;
  // service_ takes ownership of the returned server; null leaves it empty.
  service_.reset(entry(previewInterfaceVersion, global, error));
  if (service_) return;
  // Null with an empty error means the module refused previewInterfaceVersion; a non-empty error
  // is already the whole line to fail with.
  throw Failure(exitFailure, error.empty() ? "cannot load the preview server: " +
                                                 std::string(previewModuleName) +
                                                 " is from another build of the program"
                                           : error);
}

int LoadedPreviewServer::bind(int port) {
  const PreviewBinding bound = service_->bind(port);
  // PreviewService::bind is noexcept, so its failure arrives as a code and message and is thrown
  // on this side.
  if (bound.exitCode != exitOk) throw Failure(bound.exitCode, bound.message);
  return bound.port;
}

}  // namespace app
