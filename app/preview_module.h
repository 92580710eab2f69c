// How `serve` reaches its preview server (app/preview_server.h): through the module
// tazu-widgets-serve.so, opened when the command starts.
//
// The server draws every widget with HarfBuzz, Pango and Cairo; loading those alone costs a
// process several megabytes of resident memory. In the module, they stay out of every other command. The module
// is looked for as app/modules.h says; one that is missing or not this build's is
// app::Failure(exitFailure, "cannot load the preview server: <reason>"); a system without the
// stand-in font fails as the drawing module does (app/modules/font_check.h).
//
//   app::LoadedPreviewServer server(ctx.global);
//   const int port = server.bind(0);
//   server.run();  // until stop()
#pragma once

#include <memory>
#include <string>

#include "app/command.h"

namespace app {

// Bumped whenever this file or a type it passes changes.
inline constexpr int previewInterfaceVersion = 1;
inline constexpr const char* previewModuleName = "tazu-widgets-serve.so";
inline constexpr const char* previewEntryPoint = "tazu_widgets_preview_server";

// What binding gave: the port, or the failure PreviewServer::bind would have thrown.
struct PreviewBinding {
  int port = 0;
  int exitCode = exitOk;  // not exitOk: the failure's code, with `message`
  std::string message;
};

// A PreviewServer inside the module; nothing it does throws.
class PreviewService {
 public:
  virtual ~PreviewService() = default;
  virtual PreviewBinding bind(int port) noexcept = 0;
  virtual void run() noexcept = 0;
  virtual void stop() noexcept = 0;
};

// The module's entry point, extern "C": a new server for `global` when the module was built for
// `interfaceVersion` (the caller owns it), else null; a failure to make one is in `error`, the
// line to fail with.
using PreviewEntryPoint = PreviewService* (*)(int interfaceVersion, const GlobalOptions& global,
                                              std::string& error);

// PreviewServer's interface, served from the module.
class LoadedPreviewServer {
 public:
  // Opens the module and makes the server; throws app::Failure when either fails.
  explicit LoadedPreviewServer(const GlobalOptions& global);

  // As PreviewServer::bind: the port; app::Failure when the port cannot be had or a global
  // option is bad.
  int bind(int port);
  void run() { service_->run(); }
  void stop() { service_->stop(); }

 private:
  std::unique_ptr<PreviewService> service_;
};

}  // namespace app
