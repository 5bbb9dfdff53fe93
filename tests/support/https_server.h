#pragma once
// A real HTTPS server on 127.0.0.1 for the tests: a free port of its own, a
// certificate from a test CA made for this run (or from a CA that nobody
// trusts), a background thread, a record of every request, and replies that
// the test scripts per path or per service operation. Stops in its
// destructor.
#include <QString>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/test_pki.h"

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query exactly as they were sent
  std::multimap<std::string, std::string> params;  // the query, decoded
  std::vector<std::pair<std::string, std::string>> headers;

  bool HasParam(const std::string& name) const;
  std::string Param(const std::string& name) const;   // first value; "" when absent
  std::string Header(const std::string& name) const;  // any letter case; "" when absent
};

struct Reply {
  enum class Framing {
    Length,    // Content-Length and the whole body
    Chunked,   // no Content-Length: chunked transfer encoding
    BreakOff,  // announces the whole length, sends breakAfter bytes, drops the connection
    Trickle,   // announces the whole length, then sends trickleBytes at a time, each after a pause
    Bursts,    // as Trickle, but the first piece goes at once: a pause only between pieces
    Endless,   // the body over and over, as fast as it goes, until the client leaves:
               // chunked, or under a Content-Length of `announced` bytes when that is set
               // (then until that many went)
  };
  int status = 200;
  std::string body;
  std::string contentType = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  Framing framing = Framing::Length;
  std::size_t breakAfter = 0;
  std::size_t trickleBytes = 2;
  int trickleMilliseconds = 1500;
  std::size_t announced = 0;

  static Reply Text(std::string body, int status = 200);
  // The status with a short body; the reason phrase is the standard one.
  static Reply Status(int status);
  // The file's bytes as application/octet-stream; 404 when it cannot be read.
  static Reply File(const QString& localPath);
  static Reply Redirect(const std::string& location, int status = 302);
  // The body a few bytes at a time, with a pause of the given length before
  // each piece: a server that keeps the transfer alive and never finishes
  // it in reasonable time. The pauses end early when the server stops.
  static Reply Trickle(std::string body, std::size_t bytes, int milliseconds);
  // The body in bursts of the given size: the first at once, each next one
  // after a silence of the given length. The silences end early when the
  // server stops.
  static Reply Bursts(std::string body, std::size_t bytes, int milliseconds);
  // The piece sent over and over without end, announcing no length; or,
  // with `announced` set, under that Content-Length until that many bytes
  // went.
  static Reply Endless(std::string piece, std::size_t announced = 0);
};

// Runs on one of the server's threads.
using Handler = std::function<Reply(const RecordedRequest&)>;

class HttpsServer {
 public:
  // None: no TLS at all, a plain HTTP server with http:// addresses.
  enum class Certificate { Trusted, Untrusted, None };

  explicit HttpsServer(Certificate certificate = Certificate::Trusted);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int Port() const;
  // "https://127.0.0.1:<port>" + path (path starts with '/'); "http://" for
  // a plain server.
  QString Url(const std::string& path) const;
  // Url("/db/"): the form of the service's base addresses.
  QString BaseAddress() const;

  // Replies, looked up in this order: a service operation (any path ending
  // in "kvn.php" whose "operacao" is that number), an exact path, the
  // default handler, else 404.
  void RouteOperation(int operacao, Handler handler);
  void RouteOperation(int operacao, const Reply& reply);
  void Route(const std::string& path, Handler handler);
  void Route(const std::string& path, const Reply& reply);
  // Serves the file as it is on disk at the time of each request.
  void ServeFile(const std::string& path, const QString& localPath);
  void SetDefault(Handler handler);
  // A handler that never answers: the request is read, then nothing comes
  // back until the server stops.
  Handler Silent();

  // Every request received, in order of arrival (all threads).
  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;
  std::size_t RequestCount(const std::string& path) const;
  // Requests whose "operacao" parameter is the number.
  std::size_t OperationCount(int operacao) const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An https base address on 127.0.0.1 ("https://127.0.0.1:<port>/db/") whose
// port had nothing listening when it was chosen: connections are refused.
QString RefusedBaseAddress();

}  // namespace testsupport
