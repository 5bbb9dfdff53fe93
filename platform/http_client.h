#pragma once
// HTTP and HTTPS over libcurl: one GET with its whole body in memory, or a
// GET streamed into a new file with a call after every block.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace platform {

struct HttpOptions {
  QList<QPair<QByteArray, QByteArray>> headers;  // extra request headers
  QString caFile;  // PEM bundle to trust; empty: the system's trust store
  // The address and every redirection must be https: a plain http address,
  // or a redirection to one, fails the request before anything is sent there.
  bool httpsOnly = false;
  // Longest wait for the connection (name lookup, TCP and TLS), in seconds.
  // A lookup that hangs is given up at this limit, and neither it nor a stop
  // by keepGoing waits for the lookup to end.
  long connectSeconds = 15;
  // A transfer that has run for windowSeconds and received fewer than
  // windowMinBytes bytes of body within the latest windowSeconds fails
  // (Network, NetworkError), however the bytes were spread: bursts with
  // silences between them count only by what they add up to. The program
  // counts them itself, connection time included; 0 in either: no such
  // check. The default fails a transfer that sends nothing for 30 s.
  long windowSeconds = 30;
  qint64 windowMinBytes = 1;
  // Longest the whole request may take, connection included, in seconds;
  // 0: no bound.
  long totalSeconds = 0;
  // A body longer than this many bytes fails the request (TooLarge), whether
  // its length is announced or not; 0: no bound.
  qint64 maxBodyBytes = 0;
  // Called every few tens of milliseconds while the transfer runs or waits,
  // never from inside the HTTP library: the caller keeps its windows alive
  // there. Answering false stops the transfer at once (Aborted).
  std::function<bool()> keepGoing;
};

struct HttpReply {
  enum class Failure {
    None,      // a reply arrived (whatever its status)
    Network,   // no connection, TLS refused, time limit, too slow, transfer broke off
    NotHttps,  // httpsOnly, and the address or a redirection was not https
    TooLarge,  // the body went past maxBodyBytes
    Aborted,   // keepGoing answered false
  };
  Failure failure = Failure::Network;
  long status = 0;           // final status code
  QString reason;            // reason phrase of the final status line
  QByteArray body;
  QString error;             // failure text when failure is not None
};

// GET over HTTP/1.1, following redirections. Certificates are always verified.
// Never throws. Error texts never contain the address's query.
HttpReply HttpGet(const QString& url, const HttpOptions& options);

struct DownloadResult {
  enum class Outcome {
    Completed,        // whole body written (length checked when announced)
    HttpStatus,       // final status 300 or above; nothing written
    CannotCreate,     // the target file could not be created
    NetworkError,     // no connection, TLS refused, not https, time limit, too slow, transfer broke off
    TooLarge,         // the body went past maxBodyBytes; nothing kept
    NoSpace,          // the body would not fit in the free space of the target's disk; nothing kept
    WriteError,       // writing the target failed midway
    Aborted,          // keepGoing answered false; nothing kept
  };
  Outcome outcome = Outcome::NetworkError;
  long status = 0;
  QString error;
};

// GET streamed into targetPath (missing folders are made). The target is
// created new once a good reply's body starts: anything already at that path
// (a file, a link) makes it CannotCreate, and a link is never followed.
// onBlock(received, total) runs after every block written; total is 0 when
// the server announces no length. The body is bounded by the free space of
// the disk holding the target: an announced length above it fails (NoSpace)
// before the target is created, and the bytes of a body, announced or not,
// are counted against it (looked at again when the count reaches it), so a
// body that does not fit fails before a byte would be written past the free
// space, not on a full disk. maxBodyBytes bounds it the same way (TooLarge).
// A failure other than WriteError leaves no target file; a file that was
// there before is never removed.
DownloadResult HttpDownload(const QString& url, const QString& targetPath,
                            const HttpOptions& options,
                            const std::function<void(quint64 received, quint64 total)>& onBlock);

}  // namespace platform
