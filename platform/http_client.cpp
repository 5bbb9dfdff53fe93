#include "platform/http_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Status line of the latest response seen; a redirection or an interim
// reply is replaced by the one after it.
struct StatusLine {
  long status = 0;
  QString reason;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  auto* line = static_cast<StatusLine*>(user);
  const QByteArray text = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
  if (text.startsWith("HTTP/")) {
    // "HTTP/1.1 404 Not Found"
    const QList<QByteArray> parts = text.split(' ');
    line->status = parts.size() > 1 ? parts[1].toLong() : 0;
    const qsizetype second = text.indexOf(' ', text.indexOf(' ') + 1);
    line->reason = second < 0 ? QString() : QString::fromLatin1(text.mid(second + 1)).trimmed();
  }
  return n;
}

// Curl's messages normally name only the host; should one ever quote the
// address, its query (which may hold credentials) is cut out.
QString CleanError(const char* buffer, CURLcode code) {
  QString text = QString::fromLocal8Bit(buffer).trimmed();
  if (text.isEmpty()) text = QString::fromLatin1(curl_easy_strerror(code));
  static const QRegularExpression query(QStringLiteral("\\?\\S*"));
  text.replace(query, QString());
  return text;
}

// The settings shared by both kinds of request.
HeaderList Configure(CURL* h, const QByteArray& url, const HttpOptions& options, char* errorBuffer,
                     StatusLine* line) {
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.isEmpty()) {
    // curl copies the string, so the temporary may go.
    curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(options.caFile).constData());
  }
  curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, line);

  curl_slist* list = nullptr;
  for (const auto& [name, value] : options.headers) {
    const QByteArray header = name + ": " + value;
    curl_slist* grown = curl_slist_append(list, header.constData());
    if (!grown) break;
    list = grown;
  }
  HeaderList headers(list);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  return headers;
}

size_t OnBodyToMemory(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(n));
  return n;
}

struct DownloadState {
  CURL* handle = nullptr;
  StatusLine* line = nullptr;
  QFile* file = nullptr;
  bool cannotCreate = false;
  bool writeFailed = false;
  quint64 received = 0;
  const std::function<void(quint64, quint64)>* onBlock = nullptr;

  quint64 Total() const {
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length > 0 ? static_cast<quint64>(length) : 0;
  }
  // The target is opened only once a good reply's body starts, so a refused
  // request never touches it.
  bool Open() {
    if (file->isOpen()) return true;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      cannotCreate = true;
      return false;
    }
    return true;
  }
};

size_t OnBodyToFile(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  auto* state = static_cast<DownloadState*>(user);
  if (state->line->status >= 300) return n;  // the body of a refusal is not kept
  if (!state->Open()) return 0;            // aborts the transfer
  if (state->file->write(data, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
    state->writeFailed = true;
    return 0;
  }
  state->received += n;
  if (*state->onBlock) (*state->onBlock)(state->received, state->Total());
  return n;
}

}  // namespace

HttpReply HttpGet(const QString& url, const HttpOptions& options) {
  GlobalInit();
  HttpReply reply;
  Easy easy(curl_easy_init());
  if (!easy) {
    reply.error = QStringLiteral("HTTP client unavailable");
    return reply;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  StatusLine line;
  const QByteArray address = url.toUtf8();
  HeaderList headers = Configure(easy.get(), address, options, errorBuffer, &line);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &OnBodyToMemory);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply.body);

  const CURLcode code = curl_easy_perform(easy.get());
  if (code != CURLE_OK) {
    reply.body.clear();
    reply.error = CleanError(errorBuffer, code);
    return reply;
  }
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  reply.reason = line.status == reply.status ? line.reason : QString();
  reply.transferred = true;
  return reply;
}

DownloadResult HttpDownload(const QString& url, const QString& targetPath, const HttpOptions& options,
                            const std::function<void(quint64, quint64)>& onBlock) {
  GlobalInit();
  DownloadResult result;
  const QFileInfo target(targetPath);
  if (!QDir().mkpath(target.absolutePath())) {
    result.outcome = DownloadResult::Outcome::CannotCreate;
    result.error = QStringLiteral("cannot create the folder of the target file");
    return result;
  }
  Easy easy(curl_easy_init());
  if (!easy) {
    result.error = QStringLiteral("HTTP client unavailable");
    return result;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  StatusLine line;
  QFile file(targetPath);
  DownloadState state;
  state.handle = easy.get();
  state.line = &line;
  state.file = &file;
  state.onBlock = &onBlock;

  const QByteArray address = url.toUtf8();
  HeaderList headers = Configure(easy.get(), address, options, errorBuffer, &line);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &OnBodyToFile);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &state);

  const CURLcode code = curl_easy_perform(easy.get());
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
  const quint64 announced = state.Total();

  auto fail = [&](DownloadResult::Outcome outcome, const QString& error, bool keep = false) {
    if (file.isOpen()) file.close();
    if (!keep && file.exists()) file.remove();
    result.outcome = outcome;
    result.error = error;
    return result;
  };

  if (state.cannotCreate) {
    return fail(DownloadResult::Outcome::CannotCreate,
                QStringLiteral("cannot create the target file: ") + file.errorString());
  }
  if (state.writeFailed) {
    return fail(DownloadResult::Outcome::WriteError,
                QStringLiteral("cannot write the target file: ") + file.errorString(), true);
  }
  if (code != CURLE_OK) {
    return fail(DownloadResult::Outcome::NetworkError, CleanError(errorBuffer, code));
  }
  if (result.status >= 300) {
    const QString reason = line.status == result.status ? line.reason : QString();
    return fail(DownloadResult::Outcome::HttpStatus,
                QString::number(result.status) + (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason));
  }
  if (announced > 0 && state.received != announced) {
    return fail(DownloadResult::Outcome::NetworkError, QStringLiteral("transfer ended before the announced length"));
  }
  // An empty body writes an empty file.
  if (!state.Open()) {
    return fail(DownloadResult::Outcome::CannotCreate,
                QStringLiteral("cannot create the target file: ") + file.errorString());
  }
  if (!file.flush()) {
    return fail(DownloadResult::Outcome::WriteError,
                QStringLiteral("cannot write the target file: ") + file.errorString(), true);
  }
  file.close();
  result.outcome = DownloadResult::Outcome::Completed;
  return result;
}

}  // namespace platform
