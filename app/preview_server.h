// The live preview behind `tazu-widgets serve`: a small web server on 127.0.0.1 that shows every
// widget of the bundle, in every family, light and dark, as the device draws them, with the
// snapshot doctor's findings beside them.
//
// Routes (nothing else is served; no route reads a file named by the request):
//   GET /                 the page (preview_page.h), HTML with its CSS and script inline
//   GET /api/state?now=&tz=&os=&screen=
//                         one JSON object: the controls in effect, the entry's date and reload
//                         date, the storage facts, the findings and, per widget and family, the
//                         light and dark images (src, tree, fileName "KIND-FAMILY-SCHEME.png",
//                         size, deep link, overflow); `error` instead when a control value is
//                         bad. Empty or missing parameters take the program's global options
//                         (--now, --time-zone), system 18.0 and 390x844.
//   POST /api/state?…     the same, with the request's body read as the container's snapshot
//                         file (over --snapshot and the device's storage): the page's editor.
//                         At most the loader's snapshot cap; held in memory for this answer only.
//   GET /api/snapshot     {"source", "text"}: the text the device's loader would decode
//   GET /api/events       Server-Sent Events: one "change" event, carrying the change count,
//                         whenever a watched file changes
//   GET /image/G/N.png    image N of state answer G, drawn when first asked for; its
//                         Content-Disposition names it as `render` would
//   GET /api/tree/G/N     that image's laid-out view tree, as `tazu-widgets tree` prints it
// The last 12 answers are kept for their images and trees; an older one's are 404.
//
// Every state answer is computed afresh: a new extension process on the device (so a changed
// bundle, entitlements or container is seen), one timeline request, one check of the snapshot,
// and every widget laid out at scale 3 on the server's drawing pool (at most four threads, kept
// for its whole life, so that memory stays bounded however many answers are asked for); each
// image is drawn on the same pool when it is asked for. Requests for the same controls (and the
// same posted text) that come while an answer is being built, with no change in between, share
// that answer; requests for one image while it is drawn share that drawing.
//
// The HTTP side (app/preview_http.h) is one thread for every connection: no client holds a
// thread, whether it sends slowly or keeps an event stream open. Its limits: 512 event streams
// (503 beyond), 1000 connections, a request head within 5 s and 8 KiB, a POST body within 5 s
// of its head; Range is ignored. Only this machine's names are served (Host 127.0.0.1 or
// localhost with the port), and a POST that names another origin is refused.
//
// Live update: the device folder (its tree, to a bounded depth) and, with --snapshot, that
// file's folder are watched with inotify, and so is each one's parent for the folder's return
// after it is removed and made again; after a burst of events settles (about 50 ms), the
// change count goes up and every open event stream is told. No thread polls.
//
//   app::PreviewServer server(ctx.global);
//   const int port = server.bind(0);  // a free port
//   server.run();                     // until stop(), from another thread or a signal
#pragma once

#include <memory>

#include "app/command.h"

namespace app {

class PreviewServer {
 public:
  explicit PreviewServer(GlobalOptions global);
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port the system picks) and starts watching the files.
  // Returns the port; throws app::Failure(exitFailure, …) when the port cannot be had, and
  // app::Failure(exitUsage, …) for a bad global option.
  int bind(int port);

  // Serves until stop(). Call after bind().
  void run();

  // Ends run() and every open event stream. Safe from any thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app
