// tazu-widgets-serve.so: the preview server module, app::PreviewServer behind
// app::PreviewService.
#include <exception>

#include "app/modules/font_check.h"
#include "app/preview_module.h"
#include "app/preview_server.h"

namespace app {
namespace {

class ModulePreviewService final : public PreviewService {
 public:
  explicit ModulePreviewService(const GlobalOptions& global) : server_(global) {}

  PreviewBinding bind(int port) noexcept override {
    try {
      return {server_.bind(port), exitOk, {}};
    } catch (const Failure& failure) {
      return {0, failure.exitCode, failure.what()};
    } catch (const std::exception& error) {
      return {0, exitFailure, error.what()};
    }
  }

  void run() noexcept override {
    try {
      server_.run();
    } catch (...) {
      // The server stops serving; `serve` ends as when it is stopped.
    }
  }

  void stop() noexcept override {
    try {
      server_.stop();
    } catch (...) {
      // Nothing more can be done to stop it.
    }
  }

 private:
  PreviewServer server_;
};

}  // namespace
}  // namespace app

extern "C" __attribute__((visibility("default"))) app::PreviewService* tazu_widgets_preview_server(
    int interfaceVersion, const app::GlobalOptions& global, std::string& error) {
  if (interfaceVersion != app::previewInterfaceVersion) return nullptr;
  if (auto problem = app::fontProblem()) {  // the page's images would be drawn in another font
    error = *problem;
    return nullptr;
  }
  try {
    return new app::ModulePreviewService(global);
  } catch (const std::exception& failure) {
    error = std::string("cannot load the preview server: ") + failure.what();
    return nullptr;
  }
}
