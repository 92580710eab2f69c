// The preview server's HTTP side: one thread accepts connections on 127.0.0.1, reads requests,
// writes answers and keeps every event stream; handlers only choose the answer, and slow ones
// hand their work elsewhere and answer later, from any thread.
//
// No client can hold a thread: sockets are non-blocking and watched with epoll, so a client that
// sends slowly, reads slowly or keeps a stream open costs a connection, never a worker.
//
// What it accepts, limit by limit (Limits):
//   - connections: at most `maxConnections` open at once; one more is answered 503 and closed;
//   - event streams: at most `maxStreams`; an answer that would open one more is 503 instead;
//   - a request's head (request line and headers) must arrive whole within `requestTimeout` of
//     the connection's opening or of its previous answer, else 408 and closed; a head over
//     `maxHeadBytes` is 431 and closed;
//   - an answer the client does not take: closed after `writeTimeout` without progress; an event
//     stream whose client stops reading: closed once `maxStreamBacklog` bytes wait for it;
//   - methods: GET and HEAD (the head of the GET answer) on the paths of get() routes, POST on
//     those of post() routes; another method is 405 (with Allow) on a path some route takes, and
//     a path no route takes is 404;
//   - a body only on a POST route, and only with a Content-Length: one without is 411, one over
//     the route's `maxBodyBytes` is 413, any Transfer-Encoding 400 (all closed, the body unread);
//     the whole body must arrive within `bodyTimeout` of the head's end, else 408 and closed. A
//     body is held in memory for its handler only. "Expect: 100-continue" is answered at once.
//     A Content-Length that is not digits, or two that differ, is 400; any answer given before
//     a body is read (403, 404, 405) closes the connection;
//   - a GET or HEAD with a body (a Content-Length other than 0, or a Transfer-Encoding) is 400
//     and closed;
//   - Range and every conditional header are ignored: an answer is whole, or an error;
//   - HTTP/1.1 connections are kept for the next request; HTTP/1.0 ones close after the answer.
// Every answer says Cache-Control: no-store and X-Content-Type-Options: nosniff, and the headers
// its handler adds (Response::headers). A path is matched as sent, not decoded; query values are
// decoded ("%3A", "+"). The filter sees each request once its head is in, before any body.
//
// Event streams (text/event-stream, Server-Sent Events): an answer made with eventStream()
// keeps its connection; broadcast() adds a message to every open stream, in the order of calls,
// and a comment line goes to each every `streamKeepAlive` so that a lost client is noticed.
//
//   app::http::Server server;
//   server.get("/", [](const app::http::Request&, app::http::Reply reply) {
//     reply(app::http::Response::text(200, "hello\n"));
//   });
//   const int port = server.bind(0);  // a free port
//   server.run();                     // until stop(), from another thread
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app::http {

struct Request {
  std::string method;                                        // "GET", "HEAD" or "POST"
  std::string path;                                          // as sent: "/api/state"
  std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;                                          // a POST's, whole

  // The first value of a header (name in lower case) or query parameter; "" when absent.
  std::string header(std::string_view name) const;
  std::string param(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::shared_ptr<const std::string> body;  // shared, so that an image is not copied per answer
  bool stream = false;                      // an event stream; `body` is its first message
  // More header lines, e.g. {"Content-Disposition", "inline; filename=\"a.png\""}; one whose
  // name is not a token or whose value holds a line break or NUL is left out.
  std::vector<std::pair<std::string, std::string>> headers;

  static Response text(int status, std::string text);
  static Response of(std::string contentType, std::shared_ptr<const std::string> body);
  static Response eventStream(std::string firstMessage);
};

namespace detail {
struct Inbox;
}

// How a handler answers its request: call once, from any thread, now or later. Once the server
// has stopped, or the client has gone, the answer is dropped.
class Reply {
 public:
  void operator()(Response response) const;

 private:
  friend class Server;
  Reply(std::shared_ptr<detail::Inbox> inbox, std::uint64_t connection)
      : inbox_(std::move(inbox)), connection_(connection) {}
  std::shared_ptr<detail::Inbox> inbox_;
  std::uint64_t connection_;
};

// Runs on the server's thread: it must choose quickly, or hand the work on with `reply`.
using Handler = std::function<void(const Request&, Reply)>;

struct Limits {
  std::size_t maxConnections = 1000;
  std::size_t maxStreams = 512;
  std::chrono::milliseconds requestTimeout{5000};
  std::chrono::milliseconds bodyTimeout{5000};
  std::chrono::milliseconds writeTimeout{10000};
  std::size_t maxHeadBytes = 8192;
  std::size_t maxStreamBacklog = 64 * 1024;
  std::chrono::milliseconds streamKeepAlive{10000};
};

class Server {
 public:
  explicit Server(Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Routes, set before run(): one exact path, or every path that starts with `prefix`. A path
  // no route takes is 404. The filter sees every request first; an answer it gives is final.
  // A POST route takes bodies of at most `maxBodyBytes`.
  void get(std::string path, Handler handler);
  void getUnder(std::string prefix, Handler handler);
  void post(std::string path, std::size_t maxBodyBytes, Handler handler);
  void filter(std::function<std::optional<Response>(const Request&)> filter);

  // Listens on 127.0.0.1:`port` (0: a free port the system picks); the port, or none when it
  // cannot be had (errno says why). Raises the process's open-file limit to what the connection
  // limit needs.
  std::optional<int> bind(int port);

  // Serves until stop(); returns at once if stop() came first. Call after bind().
  void run();

  // Ends run(), closing every connection and stream. Safe from any thread, and more than once.
  void stop();

  // Adds `message` to every open event stream. Safe from any thread.
  void broadcast(std::string message);

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace app::http
