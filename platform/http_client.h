#pragma once
// HTTP and HTTPS over libcurl: one GET with its whole body in memory, or a
// GET streamed into a file with a call after every block.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace platform {

struct HttpOptions {
  QList<QPair<QByteArray, QByteArray>> headers;  // extra request headers
  QString caFile;  // PEM bundle to trust; empty: the system's trust store
};

struct HttpReply {
  bool transferred = false;  // a reply arrived (whatever its status)
  long status = 0;           // final status code
  QString reason;            // reason phrase of the final status line
  QByteArray body;
  QString error;             // network/TLS failure text when !transferred
};

// GET over HTTP/1.1, following redirections. Certificates are always verified.
// Never throws. Error texts never contain the address's query.
HttpReply HttpGet(const QString& url, const HttpOptions& options);

struct DownloadResult {
  enum class Outcome {
    Completed,        // whole body written (length checked when announced)
    HttpStatus,       // final status 300 or above; nothing written
    CannotCreate,     // the target file could not be created
    NetworkError,     // no connection, TLS refused, transfer broke off
    WriteError,       // writing the target failed midway
  };
  Outcome outcome = Outcome::NetworkError;
  long status = 0;
  QString error;
};

// GET streamed into targetPath (missing folders are made). onBlock(received,
// total) runs after every block written; total is 0 when the server announces
// no length. A failure other than WriteError leaves no target file.
DownloadResult HttpDownload(const QString& url, const QString& targetPath,
                            const HttpOptions& options,
                            const std::function<void(quint64 received, quint64 total)>& onBlock);

}  // namespace platform
