#include "support/https_server.h"
#include "support/loopback.h"

#include <httplib.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

// --- RecordedRequest -------------------------------------------------------

bool RecordedRequest::HasParam(const std::string& name) const { return params.count(name) > 0; }

// A missing parameter and an empty one both give an empty string; HasParam tells them apart.
std::string RecordedRequest::Param(const std::string& name) const {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::string RecordedRequest::Header(const std::string& name) const {
  auto same = [&](const std::string& other) {
    // Header names compare without regard to ASCII case.
    return other.size() == name.size() &&
           std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  // The first matching header wins; no match gives an empty string.
  for (const auto& [key, value] : headers)
    if (same(key)) return value;
  return {};
}

// --- Reply -----------------------------------------------------------------

Reply Reply::Text(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::Status(int status) {
  // The body names the status, for example "status 404" for Status(404).
  return Text("status " + std::to_string(status), status);
}

Reply Reply::File(const QString& localPath) {
  QFile file(localPath);
  // An unreadable file answers 404 instead of failing the test.
  if (!file.open(QIODevice::ReadOnly)) return Status(404);
  const QByteArray bytes = file.readAll();
  Reply r = Text(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  r.contentType = "application/octet-stream";
  return r;
}

Reply Reply::Redirect(const std::string& location, int status) {
  // Built on Status, so the body is the "status N" text.
  Reply r = Status(status);
  r.headers.emplace_back("Location", location);
  return r;
}

Reply Reply::Trickle(std::string body, std::size_t bytes, int milliseconds) {
  Reply r = Text(std::move(body));
  r.framing = Framing::Trickle;
  r.trickleBytes = bytes;
  r.trickleMilliseconds = milliseconds;
  return r;
}

Reply Reply::Bursts(std::string body, std::size_t bytes, int milliseconds) {
  // Same timing as Trickle; only the framing differs, which lets the first piece go out without a
  // wait.
  Reply r = Trickle(std::move(body), bytes, milliseconds);
  r.framing = Framing::Bursts;
  return r;
}

Reply Reply::Endless(std::string piece, std::size_t announced) {
  Reply r = Text(std::move(piece));
  r.contentType = "application/octet-stream";
  r.framing = Framing::Endless;
  r.announced = announced;
  return r;
}

// --- HttpsServer -----------------------------------------------------------

namespace {

// Waits the given time; false when the server stops meanwhile.
using Pause = std::function<bool(std::chrono::milliseconds)>;

RecordedRequest Record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  r.params.insert(req.params.begin(), req.params.end());
  r.headers.assign(req.headers.begin(), req.headers.end());
  return r;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void Apply(const Reply& reply, httplib::Response& res, const Pause& pause) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  // The providers run after Apply returns, so they hold the body through a shared pointer.
  auto body = std::make_shared<const std::string>(reply.body);
  switch (reply.framing) {
    case Reply::Framing::Length:
      res.set_content(*body, reply.contentType);
      break;
    case Reply::Framing::Chunked:
      res.set_chunked_content_provider(reply.contentType, [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
          // At most 4096 bytes per call. For example, a 10000-byte body goes out as 4096, 4096 and
          // 1808, and then done() is called.
          sink.write(body->data() + offset, std::min<std::size_t>(4096, body->size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
      break;
    case Reply::Framing::BreakOff: {
      // A breakAfter larger than the body is clamped to the body size.
      const std::size_t cut = std::min(reply.breakAfter, body->size());
      // The whole size is announced but only cut bytes are sent. For example, 1000 bytes with
      // breakAfter 300 sends 300 bytes and then drops the connection.
      res.set_content_provider(body->size(), reply.contentType,
                               [body, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 if (offset >= cut) return false;  // drops the connection
                                 sink.write(body->data() + offset, std::min(length, cut - offset));
                                 return true;
                               });
      break;
    }
    case Reply::Framing::Trickle:
    case Reply::Framing::Bursts: {
      // A piece of 0 bytes would never advance, so it is raised to 1.
      const std::size_t piece = std::max<std::size_t>(1, reply.trickleBytes);
      const std::chrono::milliseconds wait(reply.trickleMilliseconds);
      const bool firstAtOnce = reply.framing == Reply::Framing::Bursts;
      res.set_content_provider(body->size(), reply.contentType,
                               [body, piece, wait, pause, firstAtOnce](std::size_t offset, std::size_t length,
                                                                       httplib::DataSink& sink) {
                                 // Every call waits before writing, except the first call of
                                 // Bursts. For example, a 10-byte Trickle in pieces of 4 waits
                                 // before each of its writes of 4, 4 and 2 bytes.
                                 const bool now = firstAtOnce && offset == 0;
                                 if (!now && !pause(wait)) return false;  // drops the connection
                                 return sink.write(body->data() + offset, std::min(length, piece));
                               });
      break;
    }
    case Reply::Framing::Endless: {
      if (body->empty()) throw std::invalid_argument("an endless reply needs a piece to repeat");
      // Until the client goes (the write fails) or the server stops.
      const auto send = [body, pause](std::size_t offset, std::size_t most, httplib::DataSink& sink) {
        // A zero wait only checks whether the server is stopping.
        if (!pause(std::chrono::milliseconds(0))) return false;
        // The offset wraps around the piece so its bytes repeat; for example, a 3-byte piece at
        // offset 7 resumes at byte 1.
        const std::size_t at = offset % body->size();
        return sink.write(body->data() + at, std::min(most, body->size() - at));
      };
      if (reply.announced > 0) {
        // With a length announced, the body ends at that length; without one, it is chunked and
        // goes on until the client leaves or the server stops.
        res.set_content_provider(reply.announced, reply.contentType, send);
      } else {
        res.set_chunked_content_provider(reply.contentType, [send](std::size_t offset, httplib::DataSink& sink) {
          // The chunked path sets no limit, so each write is bounded only by the rest of the
          // piece.
          return send(offset, static_cast<std::size_t>(-1), sink);
        });
      }
      break;
    }
  }
}

}  // namespace

struct HttpsServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  // Set when listening returns, which also ends the constructor's wait when listening never
  // started.
  std::atomic<bool> finished{false};
  int port = -1;
  bool plain = false;

  // Silent handlers wait here until the server stops.
  std::mutex silenceMutex;
  std::condition_variable silenceOver;
  // Guarded by silenceMutex; once it is true, every pause and every silent handler returns.
  bool stopping = false;

  // Guards requests, operations, routes and fallback; it is mutable so const readers can lock it.
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::map<int, Handler> operations;
  std::map<std::string, Handler> routes;
  Handler fallback;

  Handler Find(const RecordedRequest& r) const {
    std::lock_guard<std::mutex> lock(mutex);
    // Operation routes apply only to paths ending in kvn.php that carry an operacao parameter.
    if (EndsWith(r.path, "kvn.php") && r.HasParam("operacao")) {
      try {
        // stoi throws on text that is not a number or is out of range. For example, "abc" falls
        // through to the path routes, while "12x" is read as 12.
        const auto it = operations.find(std::stoi(r.Param("operacao")));
        if (it != operations.end()) return it->second;
      } catch (const std::exception&) {
        // not a number: no operation route
      }
    }
    if (const auto it = routes.find(r.path); it != routes.end()) return it->second;
    // The fallback may be empty, which Serve turns into a 404.
    return fallback;
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r = Record(req);
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Recorded before the handler runs, so a request counts even when its handler never returns,
      // as with Silent.
      requests.push_back(r);
    }
    // Find returns a copy taken under the lock, so the handler runs with the lock released.
    const Handler handler = Find(r);
    Apply(handler ? handler(r) : Reply::Status(404), res, [this](std::chrono::milliseconds wait) {
      std::unique_lock<std::mutex> lock(silenceMutex);
      // wait_for returns true once stopping is set, so the pause then reports false and the
      // provider drops the connection.
      return !silenceOver.wait_for(lock, wait, [this] { return stopping; });
    });
  }
};

HttpsServer::HttpsServer(Certificate certificate) : impl_(std::make_unique<Impl>()) {
  if (certificate == Certificate::None) {
    impl_->plain = true;
    impl_->server = std::make_unique<httplib::Server>();
  } else {
    const TestPki& pki = Pki();
    // Any certificate other than Trusted uses the untrusted certificate and key.
    const QByteArray cert = QFile::encodeName(certificate == Certificate::Trusted ? pki.serverCert : pki.untrustedCert);
    const QByteArray key = QFile::encodeName(certificate == Certificate::Trusted ? pki.serverKey : pki.untrustedKey);
    impl_->server = std::make_unique<httplib::SSLServer>(cert.constData(), key.constData());
  }
  if (!impl_->server->is_valid()) throw std::runtime_error("test HTTPS server: bad certificate or key");
  impl_->server->set_tcp_nodelay(true);
  impl_->server->set_keep_alive_timeout(1);
  // Only GET requests are routed and recorded; the pattern matches every path.
  impl_->server->Get(".*", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->Serve(req, res);
  });
  // Any free port, on the loopback address only.
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("test HTTPS server: no free port on 127.0.0.1");
  // Captures the raw Impl, which stays alive until the destructor has joined this thread.
  impl_->thread = std::thread([impl = impl_.get()] {
    impl->server->listen_after_bind();
    impl->finished = true;
  });
  // stop() only reaches a server that has started listening.
  while (!impl_->server->is_running() && !impl_->finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->silenceMutex);
    // Set under the lock and announced before stop(), so handlers blocked in Silent or in a pause
    // return and the server's workers can finish.
    impl_->stopping = true;
  }
  impl_->silenceOver.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int HttpsServer::Port() const { return impl_->port; }

// Plain servers get an http URL, certificate servers an https one.
QString HttpsServer::Url(const std::string& path) const {
  return (impl_->plain ? QStringLiteral("http://127.0.0.1:") : QStringLiteral("https://127.0.0.1:")) +
         QString::number(impl_->port) + QString::fromStdString(path);
}

QString HttpsServer::BaseAddress() const { return Url("/db/"); }

void HttpsServer::RouteOperation(int operacao, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // A later handler for the same operation replaces the earlier one.
  impl_->operations[operacao] = std::move(handler);
}

void HttpsServer::RouteOperation(int operacao, const Reply& reply) {
  // The reply is copied into the handler, so every matching request gets the same reply.
  RouteOperation(operacao, [reply](const RecordedRequest&) { return reply; });
}

void HttpsServer::Route(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes[path] = std::move(handler);
}

void HttpsServer::Route(const std::string& path, const Reply& reply) {
  Route(path, [reply](const RecordedRequest&) { return reply; });
}

void HttpsServer::ServeFile(const std::string& path, const QString& localPath) {
  // The file is read on each request, so a test may change it between requests.
  Route(path, [localPath](const RecordedRequest&) { return Reply::File(localPath); });
}

void HttpsServer::SetDefault(Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

Handler HttpsServer::Silent() {
  return [impl = impl_.get()](const RecordedRequest&) {
    std::unique_lock<std::mutex> lock(impl->silenceMutex);
    // Blocks its worker until the destructor sets stopping.
    impl->silenceOver.wait(lock, [impl] { return impl->stopping; });
    return Reply::Status(503);  // nobody reads it any more
  };
}

std::vector<RecordedRequest> HttpsServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

std::size_t HttpsServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests.size();
}

std::size_t HttpsServer::RequestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                                [&](const RecordedRequest& r) { return r.path == path; }));
}

std::size_t HttpsServer::OperationCount(int operacao) const {
  // Compares the parameter text exactly and on any path, so "07" does not count for operation 7,
  // although Find reads it with stoi.
  const std::string valor = std::to_string(operacao);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                                [&](const RecordedRequest& r) { return r.Param("operacao") == valor; }));
}

void HttpsServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->requests.clear();
}

// --- Refused address -------------------------------------------------------

QString RefusedBaseAddress() {
  // The port is only picked here and nothing in this function listens on it; 0 means no port was
  // found.
  const int port = FreeLoopbackPort();
  if (port == 0) throw std::runtime_error("no free port on 127.0.0.1");
  return QStringLiteral("https://127.0.0.1:") + QString::number(port) + QStringLiteral("/db/");
}

}  // namespace testsupport
