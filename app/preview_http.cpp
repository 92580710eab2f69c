// The preview's HTTP server: the epoll loop, its connections, request heads and answers.
#include "app/preview_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <variant>

namespace app::http {

std::string Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

std::string Request::param(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return {};
}

Response Response::text(int status, std::string text) {
  Response response;
  response.status = status;
  response.body = std::make_shared<const std::string>(std::move(text));
  return response;
}

Response Response::of(std::string contentType, std::shared_ptr<const std::string> body) {
  Response response;
  response.contentType = std::move(contentType);
  response.body = std::move(body);
  return response;
}

Response Response::eventStream(std::string firstMessage) {
  Response response;
  response.contentType = "text/event-stream";
  response.body = std::make_shared<const std::string>(std::move(firstMessage));
  response.stream = true;
  return response;
}

namespace detail {

// What other threads hand the loop, in order: answers and broadcasts; and its wake-up.
struct Inbox {
  struct Answer {
    std::uint64_t connection;
    Response response;
  };
  struct Broadcast {
    std::shared_ptr<const std::string> message;
  };
  using Item = std::variant<Answer, Broadcast>;

  std::mutex mutex;
  std::vector<Item> items;
  bool closed = false;
  int wake = -1;  // an eventfd; written under the lock, so that it is never written once closed

  void push(Item item) {
    std::lock_guard lock(mutex);
    if (closed) return;
    items.push_back(std::move(item));
    wakeLocked();
  }
  void wakeUp() {
    std::lock_guard lock(mutex);
    if (!closed) wakeLocked();
  }
  std::vector<Item> take() {
    std::lock_guard lock(mutex);
    return std::exchange(items, {});
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    items.clear();
  }

 private:
  void wakeLocked() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
  }
};

}  // namespace detail

void Reply::operator()(Response response) const {
  if (inbox_) inbox_->push(detail::Inbox::Answer{connection_, std::move(response)});
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kListenTag = 0;
constexpr std::uint64_t kWakeTag = 1;
constexpr auto kSweepEvery = std::chrono::milliseconds(250);
constexpr auto kLinger = std::chrono::seconds(1);  // reading what a closed client still sends
constexpr std::uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP;

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

std::string statusLine(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) +
         "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A token of RFC 9110: what a method or a header name is made of.
bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query component decoded: "+" is a space, "%XX" its byte; a "%" not followed by two hex
// digits stays as it is.
std::string decodeComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (part.empty()) continue;
    const auto eq = part.find('=');
    out.emplace_back(
        decodeComponent(part.substr(0, eq)),
        eq == std::string_view::npos ? std::string{} : decodeComponent(part.substr(eq + 1)));
  }
  return out;
}

// Where a request head ends in `in` (just past its empty line), or npos. Lines end in CRLF or LF.
std::size_t headEnd(std::string_view in) {
  for (std::size_t at = in.find('\n'); at != std::string_view::npos; at = in.find('\n', at + 1)) {
    if (at + 1 < in.size() && in[at + 1] == '\n') return at + 2;
    if (at + 2 < in.size() && in[at + 1] == '\r' && in[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

struct ParsedHead {
  Request request;
  int status = 0;  // 0: a request to route; else the error to answer (and close)
  std::string message;
  bool close = false;  // close the connection after the answer
  std::optional<std::size_t> contentLength;
  bool transferEncoding = false;
  bool expectContinue = false;

  bool hasBody() const { return transferEncoding || contentLength.value_or(0) > 0; }
};

// A Content-Length value: digits only, and one that a size can hold.
std::optional<std::size_t> parseLength(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// A header line a handler may add: a token for its name, a value without line breaks or NUL.
bool safeHeader(const std::pair<std::string, std::string>& header) {
  return isToken(header.first) &&
         header.second.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

ParsedHead parseHead(std::string_view head) {
  ParsedHead parsed;
  const auto fail = [&](int status, std::string message) {
    parsed.status = status;
    parsed.message = std::move(message);
    parsed.close = true;
    return parsed;
  };
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const auto eol = head.find('\n');
    std::string_view line = head.substr(0, eol);
    head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    lines.push_back(line);
  }
  if (lines.empty()) return fail(400, "bad request\n");

  // The request line: METHOD SP target SP HTTP/1.x
  const std::string_view first = lines.front();
  const auto sp1 = first.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : first.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || first.find(' ', sp2 + 1) != std::string_view::npos) {
    return fail(400, "bad request\n");
  }
  const std::string_view method = first.substr(0, sp1);
  const std::string_view target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = first.substr(sp2 + 1);
  if (!isToken(method) || (version != "HTTP/1.1" && version != "HTTP/1.0"))
    return fail(400, "bad request\n");
  if (target.empty() || target.front() != '/' ||
      !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f; })) {
    return fail(400, "bad request\n");
  }
  parsed.close = version == "HTTP/1.0";

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
      return fail(400, "bad request\n");
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-length") {
      // Two lengths that disagree would let the client and the server read different requests.
      const auto length = parseLength(value);
      if (!length || (parsed.contentLength && *parsed.contentLength != *length))
        return fail(400, "bad request\n");
      parsed.contentLength = length;
    }
    if (name == "transfer-encoding") parsed.transferEncoding = true;
    if (name == "expect" && equalsIgnoringCase(value, "100-continue")) parsed.expectContinue = true;
    if (name == "connection") {
      for (std::string_view rest = value; !rest.empty();) {
        const auto comma = rest.find(',');
        if (equalsIgnoringCase(trim(rest.substr(0, comma)), "close")) parsed.close = true;
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
    }
    parsed.request.headers.emplace_back(std::move(name), std::string(value));
  }

  parsed.request.method = std::string(method);
  const auto question = target.find('?');
  parsed.request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos)
    parsed.request.query = parseQuery(target.substr(question + 1));
  return parsed;
}

struct Route {
  std::string path;
  bool prefix = false;
  bool post = false;        // a POST route; else GET and HEAD
  std::size_t maxBody = 0;  // POST only
  Handler handler;

  bool takes(std::string_view target) const {
    return prefix ? target.substr(0, path.size()) == path : target == path;
  }
};

struct Connection {
  enum class State {
    reading,    // waiting for a request head
    body,       // the head is in: waiting for the rest of a POST's body
    working,    // a handler has the request; nothing is read until it answers
    writing,    // an answer is being written
    streaming,  // an event stream: writes whatever is broadcast; what the client sends is dropped
    closing,    // written and shut for writing; what the client still sends is read and dropped
  };
  int fd = -1;
  State state = State::reading;
  std::string in;  // bytes read that are not yet a whole request (head, or head and body)
  std::optional<Request> pending;  // in `body`: the request whose body is being read
  const Route* route = nullptr;    // in `body`: the route it goes to
  std::size_t bodyLength = 0;
  std::deque<std::pair<std::shared_ptr<const std::string>, std::size_t>>
      out;                  // pieces, each from an offset
  std::size_t backlog = 0;  // bytes in `out` still to write
  bool headOnly = false;    // the request being answered is HEAD
  bool closeAfter = false;
  bool peerClosed = false;  // the client has shut its side
  bool isStream = false;    // counted among the open streams
  std::uint32_t events = 0;
  Clock::time_point deadline = Clock::time_point::max();
};

}  // namespace

struct Server::Loop {
  Limits limits;
  std::vector<Route> routes;
  std::function<std::optional<Response>(const Request&)> filter;
  std::shared_ptr<detail::Inbox> inbox = std::make_shared<detail::Inbox>();
  int listenFd = -1;
  int epollFd = -1;
  int wakeFd = -1;
  std::atomic<bool> stopping{false};

  std::unordered_map<std::uint64_t, Connection> connections;
  std::vector<std::uint64_t> closed;  // closed in this turn of the loop, erased at its end
  std::uint64_t lastId = kWakeTag;
  std::size_t open = 0;
  std::size_t streams = 0;
  bool acceptPaused = false;
  Clock::time_point nextSweep{};
  Clock::time_point nextKeepAlive{};

  explicit Loop(Limits l) : limits(l) {
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    inbox->wake = wakeFd;
  }

  ~Loop() {
    inbox->close();
    closeAll();
    if (listenFd >= 0) ::close(listenFd);
    if (epollFd >= 0) ::close(epollFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  std::optional<int> bind(int port) {
    if (epollFd < 0 || wakeFd < 0) return std::nullopt;
    // Room for every connection the limit allows, and some for the rest of the process.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
      const rlim_t wanted = static_cast<rlim_t>(limits.maxConnections + 256);
      if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
        files.rlim_cur =
            files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
      }
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // SO_REUSEADDR only: a port another server holds is not shared (no SO_REUSEPORT).
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      const int error = errno;  // the reason, for the caller's error line
      ::close(fd);
      errno = error;
      return std::nullopt;
    }
    listenFd = fd;
    watch(listenFd, kListenTag, EPOLLIN, EPOLL_CTL_ADD);
    watch(wakeFd, kWakeTag, EPOLLIN, EPOLL_CTL_ADD);
    return ntohs(address.sin_port);
  }

  void watch(int fd, std::uint64_t tag, std::uint32_t events, int op) const {
    epoll_event event{};
    event.events = events;
    event.data.u64 = tag;
    ::epoll_ctl(epollFd, op, fd, &event);
  }

  void setEvents(std::uint64_t id, Connection& c, std::uint32_t events) {
    if (c.events == events) return;
    c.events = events;
    watch(c.fd, id, events, EPOLL_CTL_MOD);
  }

  void run() {
    if (listenFd < 0) return;
    std::vector<epoll_event> ready(256);
    while (!stopping.load()) {
      const int n = ::epoll_wait(epollFd, ready.data(), static_cast<int>(ready.size()),
                                 static_cast<int>(kSweepEvery.count()));
      if (n < 0 && errno != EINTR) break;
      for (int i = 0; i < n; ++i) handle(ready[static_cast<std::size_t>(i)]);
      takeInbox();
      const auto now = Clock::now();
      if (now >= nextSweep) sweep(now);
      for (const auto id : closed) connections.erase(id);
      closed.clear();
    }
    inbox->close();  // answers still to come are dropped
    closeAll();
    ::close(listenFd);
    listenFd = -1;
  }

  void stop() {
    stopping.store(true);
    inbox->wakeUp();
  }

  void closeAll() {
    for (auto& [id, c] : connections) {
      if (c.fd >= 0) ::close(c.fd);
      c.fd = -1;
    }
    connections.clear();
    closed.clear();
    open = 0;
    streams = 0;
  }

  void drop(std::uint64_t id, Connection& c) {
    if (c.fd < 0) return;
    ::close(c.fd);  // leaves the epoll set with it
    c.fd = -1;
    --open;
    if (c.isStream) --streams;
    closed.push_back(id);
  }

  void handle(const epoll_event& event) {
    const std::uint64_t tag = event.data.u64;
    if (tag == kListenTag) return acceptAll();
    if (tag == kWakeTag) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto got = ::read(wakeFd, &count, sizeof count);
      return;
    }
    const auto found = connections.find(tag);
    if (found == connections.end() || found->second.fd < 0) return;
    Connection& c = found->second;
    if (event.events & EPOLLERR) return drop(tag, c);
    if (event.events & (EPOLLIN | EPOLLRDHUP)) {
      readable(tag, c);
    } else if (event.events & EPOLLHUP) {
      return drop(tag, c);
    }
    if (c.fd >= 0 && (event.events & EPOLLOUT)) flush(tag, c);
  }

  void acceptAll() {
    for (;;) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: leave the rest in the backlog until the next sweep.
          watch(listenFd, kListenTag, 0, EPOLL_CTL_MOD);
          acceptPaused = true;
        }
        return;
      }
      if (open >= limits.maxConnections) {
        const std::string busy =
            statusLine(503) + "Retry-After: 5\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] const auto sent =
            ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        continue;
      }
      const int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      const std::uint64_t id = ++lastId;
      Connection& c = connections[id];
      c.fd = fd;
      c.events = kReadEvents;
      c.deadline = Clock::now() + limits.requestTimeout;
      ++open;
      watch(fd, id, c.events, EPOLL_CTL_ADD);
    }
  }

  void readable(std::uint64_t id, Connection& c) {
    char buffer[16384];
    const bool keep = c.state == Connection::State::reading || c.state == Connection::State::body;
    for (;;) {
      // A head is read up to just past its limit, a body up to its length; the rest waits (and
      // a head too long is refused with it).
      if (c.state == Connection::State::reading && c.in.size() > limits.maxHeadBytes) break;
      if (c.state == Connection::State::body && c.in.size() >= c.bodyLength) break;
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (keep) c.in.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        c.peerClosed = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return drop(id, c);
    }
    if (c.state == Connection::State::reading || c.state == Connection::State::body) {
      if (c.state == Connection::State::reading) {
        parseNext(id, c);
      } else {
        takeBody(id, c);
      }
      const bool waiting =
          c.state == Connection::State::reading || c.state == Connection::State::body;
      if (c.fd >= 0 && waiting && c.peerClosed) drop(id, c);
    } else if (c.peerClosed) {
      drop(id, c);  // a stream's client, or a closing one, has gone
    }
  }

  void parseNext(std::uint64_t id, Connection& c) {
    const auto end = headEnd(c.in);
    if (end == std::string::npos ? c.in.size() > limits.maxHeadBytes : end > limits.maxHeadBytes) {
      return refuse(id, c, 431, "the request head is too large\n");
    }
    if (end == std::string::npos) return;
    ParsedHead parsed = parseHead(std::string_view(c.in).substr(0, end));
    c.in.erase(0, end);
    if (parsed.status != 0) return refuse(id, c, parsed.status, parsed.message);
    Request& request = parsed.request;
    c.headOnly = request.method == "HEAD";
    c.closeAfter = parsed.close || c.peerClosed;
    // What cannot be answered without its body closes the connection, the body unread.
    const auto refuseWithBody = [&](Response response) {
      if (parsed.hasBody()) {
        c.closeAfter = true;
        c.in.clear();
      }
      c.state = Connection::State::working;
      answer(id, c, std::move(response));
    };

    try {
      if (filter) {
        if (auto early = filter(request)) return refuseWithBody(std::move(*early));
      }
    } catch (const std::exception&) {
      return refuseWithBody(Response::text(500, "the server failed\n"));
    }

    const bool post = request.method == "POST";
    const Route* route = nullptr;
    bool getTakes = false;
    bool postTakes = false;
    for (const Route& r : routes) {
      if (!r.takes(request.path)) continue;
      (r.post ? postTakes : getTakes) = true;
      const bool fits = r.post ? post : request.method == "GET" || request.method == "HEAD";
      if (fits && route == nullptr) route = &r;
    }
    if (route == nullptr) {
      if (!getTakes && !postTakes) return refuseWithBody(Response::text(404, "not found\n"));
      Response wrong = Response::text(405, "not a method this path takes\n");
      wrong.headers.emplace_back("Allow", getTakes && postTakes ? "GET, HEAD, POST"
                                          : getTakes            ? "GET, HEAD"
                                                                : "POST");
      c.closeAfter = true;
      return refuseWithBody(std::move(wrong));
    }
    if (!route->post) {
      if (parsed.hasBody()) return refuse(id, c, 400, "a request body is not accepted here\n");
      c.state = Connection::State::working;
      c.deadline = Clock::time_point::max();
      setEvents(id, c, 0);
      return dispatch(id, request, *route);
    }
    if (parsed.transferEncoding)
      return refuse(id, c, 400, "a body must come with a Content-Length\n");
    if (!parsed.contentLength)
      return refuse(id, c, 411, "a body must come with a Content-Length\n");
    if (*parsed.contentLength > route->maxBody) {
      return refuse(
          id, c, 413,
          "the body is over the " + std::to_string(route->maxBody) + " bytes this path takes\n");
    }
    c.state = Connection::State::body;
    c.pending = std::move(request);
    c.route = route;
    c.bodyLength = *parsed.contentLength;
    c.deadline = Clock::now() + limits.bodyTimeout;
    if (parsed.expectContinue && c.in.size() < c.bodyLength) {
      // The interim answer goes out at once: nothing else waits to be written while a request
      // is read, and a client that misses it sends its body after a pause anyway.
      static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
      [[maybe_unused]] const auto sent =
          ::send(c.fd, goOn.data(), goOn.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    takeBody(id, c);
  }

  // Hands a POST to its route once its body is whole.
  void takeBody(std::uint64_t id, Connection& c) {
    if (c.in.size() < c.bodyLength) return;
    Request request = std::move(*c.pending);
    c.pending.reset();
    request.body = c.in.substr(0, c.bodyLength);
    c.in.erase(0, c.bodyLength);
    c.state = Connection::State::working;
    c.deadline = Clock::time_point::max();
    setEvents(id, c, 0);
    dispatch(id, request, *c.route);
  }

  void dispatch(std::uint64_t id, const Request& request, const Route& route) {
    const Reply reply(inbox, id);
    try {
      route.handler(request, reply);
    } catch (const std::exception&) {
      reply(Response::text(500, "the server failed\n"));
    }
  }

  // Answers an error now and closes after it.
  void refuse(std::uint64_t id, Connection& c, int status, std::string message) {
    c.state = Connection::State::working;
    c.headOnly = false;
    c.closeAfter = true;
    c.in.clear();
    c.pending.reset();
    answer(id, c, Response::text(status, std::move(message)));
  }

  void takeInbox() {
    for (auto& item : inbox->take()) {
      if (auto* answered = std::get_if<detail::Inbox::Answer>(&item)) {
        const auto found = connections.find(answered->connection);
        if (found == connections.end() || found->second.fd < 0 ||
            found->second.state != Connection::State::working) {
          continue;  // the client has gone, or has its answer
        }
        answer(found->first, found->second, std::move(answered->response));
      } else {
        broadcastNow(std::get<detail::Inbox::Broadcast>(item).message);
      }
    }
  }

  void broadcastNow(const std::shared_ptr<const std::string>& message) {
    for (auto& [id, c] : connections) {
      if (c.fd < 0 || c.state != Connection::State::streaming) continue;
      if (c.backlog + message->size() > limits.maxStreamBacklog) {
        drop(id, c);  // its client has stopped reading
        continue;
      }
      enqueue(c, message);
      flush(id, c);
    }
  }

  static void enqueue(Connection& c, std::shared_ptr<const std::string> piece) {
    if (!piece || piece->empty()) return;
    c.backlog += piece->size();
    c.out.emplace_back(std::move(piece), 0);
  }

  void answer(std::uint64_t id, Connection& c, Response response) {
    if (response.stream && streams >= limits.maxStreams) {
      response = Response::text(503, "too many event streams are open\n");
      response.headers.emplace_back("Retry-After", "5");
    }
    std::string head;
    for (const auto& header : response.headers) {
      if (safeHeader(header)) head += header.first + ": " + header.second + "\r\n";
    }
    if (response.stream) {
      head = statusLine(response.status) + head + "Content-Type: " + response.contentType +
             "\r\nConnection: close\r\n\r\n";
      enqueue(c, std::make_shared<const std::string>(std::move(head)));
      if (c.headOnly) {
        c.closeAfter = true;
        c.state = Connection::State::writing;
      } else {
        enqueue(c, std::move(response.body));
        c.state = Connection::State::streaming;
        c.isStream = true;
        ++streams;
      }
    } else {
      const std::size_t length = response.body ? response.body->size() : 0;
      head = statusLine(response.status) + head + "Content-Type: " + response.contentType +
             "\r\nContent-Length: " + std::to_string(length) + "\r\n";
      head += c.closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
      enqueue(c, std::make_shared<const std::string>(std::move(head)));
      if (!c.headOnly) enqueue(c, std::move(response.body));
      c.state = Connection::State::writing;
    }
    // A stream has no deadline: a client that stops reading it fills its backlog instead.
    c.deadline = c.state == Connection::State::streaming ? Clock::time_point::max()
                                                         : Clock::now() + limits.writeTimeout;
    flush(id, c);
  }

  void flush(std::uint64_t id, Connection& c) {
    while (!c.out.empty()) {
      iovec pieces[16];
      std::size_t count = 0;
      for (const auto& [piece, offset] : c.out) {
        if (count == std::size(pieces)) break;
        pieces[count++] = {const_cast<char*>(piece->data() + offset), piece->size() - offset};
      }
      msghdr message{};
      message.msg_iov = pieces;
      message.msg_iovlen = count;
      const ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return drop(id, c);
      }
      auto written = static_cast<std::size_t>(n);
      c.backlog -= written;
      while (written > 0) {
        auto& [piece, offset] = c.out.front();
        const std::size_t left = piece->size() - offset;
        if (written < left) {
          offset += written;
          break;
        }
        written -= left;
        c.out.pop_front();
      }
      if (c.state == Connection::State::writing) c.deadline = Clock::now() + limits.writeTimeout;
    }
    const bool waiting = !c.out.empty();
    switch (c.state) {
      case Connection::State::writing:
        if (waiting) return setEvents(id, c, EPOLLOUT);
        if (c.closeAfter) return startClosing(id, c);
        // Kept for the next request, which may be read already.
        c.state = Connection::State::reading;
        c.deadline = Clock::now() + limits.requestTimeout;
        setEvents(id, c, kReadEvents);
        if (!c.in.empty()) parseNext(id, c);
        return;
      case Connection::State::streaming:
        return setEvents(id, c, waiting ? kReadEvents | EPOLLOUT : kReadEvents);
      default: return;
    }
  }

  // The answer is out: shut the writing side, then read what the client still sends, so that
  // closing does not reset the connection before the client has read the answer.
  void startClosing(std::uint64_t id, Connection& c) {
    if (c.peerClosed) return drop(id, c);
    ::shutdown(c.fd, SHUT_WR);
    c.state = Connection::State::closing;
    c.deadline = Clock::now() + kLinger;
    setEvents(id, c, kReadEvents);
  }

  void sweep(Clock::time_point now) {
    nextSweep = now + kSweepEvery;
    for (auto& [id, c] : connections) {
      if (c.fd < 0 || now < c.deadline) continue;
      if ((c.state == Connection::State::reading && !c.in.empty()) ||
          c.state == Connection::State::body) {
        refuse(id, c, 408, "the request did not arrive in time\n");
      } else {
        drop(id, c);  // idle, or an answer or a close that the client does not take
      }
    }
    if (acceptPaused) {
      acceptPaused = false;
      watch(listenFd, kListenTag, EPOLLIN, EPOLL_CTL_MOD);
    }
    if (now >= nextKeepAlive) {
      if (nextKeepAlive != Clock::time_point{} && streams > 0) {
        broadcastNow(std::make_shared<const std::string>(": still here\n\n"));
      }
      nextKeepAlive = now + limits.streamKeepAlive;
    }
  }
};

Server::Server(Limits limits) : loop_(std::make_unique<Loop>(limits)) {}

Server::~Server() = default;

void Server::get(std::string path, Handler handler) {
  loop_->routes.push_back({std::move(path), false, false, 0, std::move(handler)});
}

void Server::getUnder(std::string prefix, Handler handler) {
  loop_->routes.push_back({std::move(prefix), true, false, 0, std::move(handler)});
}

void Server::post(std::string path, std::size_t maxBodyBytes, Handler handler) {
  loop_->routes.push_back({std::move(path), false, true, maxBodyBytes, std::move(handler)});
}

void Server::filter(std::function<std::optional<Response>(const Request&)> filter) {
  loop_->filter = std::move(filter);
}

std::optional<int> Server::bind(int port) { return loop_->bind(port); }

void Server::run() { loop_->run(); }

void Server::stop() { loop_->stop(); }

void Server::broadcast(std::string message) {
  loop_->inbox->push(
      detail::Inbox::Broadcast{std::make_shared<const std::string>(std::move(message))});
}

}  // namespace app::http
