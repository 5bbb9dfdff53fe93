#include "platform/http_client.h"
#include "platform/free_space.h"
#include "platform/progress_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <curl/curl.h>

#if LIBCURL_VERSION_NUM < 0x075700
#error "libcurl 7.87 or newer is needed: CURLOPT_QUICK_EXIT keeps a hung name lookup from holding a request"
#endif

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// How often keepGoing runs while the transfer waits on the network.
constexpr int pollMilliseconds = 50;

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

const QString kNotHttps = QStringLiteral("refused: the address or one of its redirections is not https");

// Whether the address that the transfer is on now (after the redirections
// followed so far) is https.
bool OnHttps(CURL* h) {
  const char* url = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return false;
  return QByteArray(url).toLower().startsWith("https://");
}

// The settings shared by both kinds of request.
HeaderList Configure(CURL* h, const QByteArray& url, const HttpOptions& options, char* errorBuffer,
                     StatusLine* line) {
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  const char* protocols = options.httpsOnly ? "https" : "http,https";
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.isEmpty()) {
    // curl copies the string, so the temporary may go.
    curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(options.caFile).constData());
  }
  if (options.connectSeconds > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connectSeconds);
  if (options.totalSeconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, options.totalSeconds);
  if (options.maxBodyBytes > 0) {
    // An announced length above the bound fails before the body is read;
    // the write callbacks count the bytes of a body that announces none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
  }
  // The name lookup runs in a thread of the library's own. A transfer that
  // ends while the lookup still hangs (its time ran out, or keepGoing said
  // stop) leaves that thread behind to finish alone instead of waiting for
  // it; the program may end meanwhile.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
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

// How a transfer run by Perform ended.
struct Performed {
  CURLcode code = CURLE_OK;
  bool aborted = false;  // keepGoing answered false
  bool tooSlow = false;  // the window of HttpOptions saw too few bytes
};

// The body bytes received so far over every response of the transfer (the
// library counts each response, a redirection's too, from 0 again).
class BodyCount {
 public:
  quint64 Update(CURL* easy) {
    curl_off_t now = 0;
    if (curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &now) != CURLE_OK || now < 0) now = 0;
    const auto current = static_cast<quint64>(now);
    total_ += current >= last_ ? current - last_ : current;
    last_ = current;
    return total_;
  }

 private:
  quint64 total_ = 0;
  quint64 last_ = 0;
};

QString TooSlowError(const HttpOptions& options) {
  return QStringLiteral("transfer too slow: fewer than ") + QString::number(options.windowMinBytes) +
         QStringLiteral(" bytes in the last ") + QString::number(options.windowSeconds) + QStringLiteral(" s");
}

// Runs the transfer to its end. keepGoing and the window's judgement run
// between the waits on the network, outside every callback of the library,
// so whatever keepGoing does cannot reenter a transfer in progress.
Performed Perform(CURL* easy, const HttpOptions& options) {
  Performed result;
  std::optional<ProgressWindow> window;
  if (options.windowSeconds > 0 && options.windowMinBytes > 0) {
    window.emplace(std::chrono::seconds(options.windowSeconds), static_cast<quint64>(options.windowMinBytes),
                   ProgressWindow::Clock::now());
  }
  BodyCount received;
  Multi multi(curl_multi_init());
  if (!multi) return {CURLE_OUT_OF_MEMORY};
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return {CURLE_FAILED_INIT};
  // The easy handle leaves the multi handle before either is cleaned up.
  struct Attached {
    CURLM* multi;
    CURL* easy;
    ~Attached() { curl_multi_remove_handle(multi, easy); }
  } attached{multi.get(), easy};

  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return {CURLE_RECV_ERROR};
    if (running == 0) break;
    if (window && !window->KeepsPace(ProgressWindow::Clock::now(), received.Update(easy))) {
      result.tooSlow = true;
      result.code = CURLE_OPERATION_TIMEDOUT;
      return result;
    }
    if (curl_multi_poll(multi.get(), nullptr, 0, pollMilliseconds, nullptr) != CURLM_OK) return {CURLE_RECV_ERROR};
    if (options.keepGoing && !options.keepGoing()) {
      result.aborted = true;
      result.code = CURLE_ABORTED_BY_CALLBACK;
      return result;
    }
  }
  result.code = CURLE_RECV_ERROR;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result.code = msg->data.result;
  }
  return result;
}

struct MemoryState {
  QByteArray* body = nullptr;
  qint64 max = 0;
  bool tooLarge = false;
};

size_t OnBodyToMemory(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  auto* state = static_cast<MemoryState*>(user);
  if (state->max > 0 && state->body->size() + static_cast<qint64>(n) > state->max) {
    state->tooLarge = true;
    return 0;  // aborts the transfer
  }
  state->body->append(data, static_cast<qsizetype>(n));
  return n;
}

struct DownloadState {
  CURL* handle = nullptr;
  StatusLine* line = nullptr;
  QString path;
  QFile* file = nullptr;
  bool httpsOnly = false;
  bool created = false;  // this transfer made the target file
  bool cannotCreate = false;
  bool notHttps = false;
  bool writeFailed = false;
  bool tooLarge = false;
  bool noSpace = false;
  QString createError;
  quint64 received = 0;
  quint64 max = 0;  // 0: no bound
  FreeSpace* space = nullptr;
  const std::function<void(quint64, quint64)>* onBlock = nullptr;

  quint64 Total() const {
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length > 0 ? static_cast<quint64>(length) : 0;
  }
  // The target is made only once a good reply's body starts, so a refused
  // request never touches it. It is always a new file: whatever already
  // stands at the path, a link above all, is left alone.
  bool Open() {
    if (file->isOpen()) return true;
    if (httpsOnly && !OnHttps(handle)) {
      notHttps = true;
      return false;
    }
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      createError = QString::fromLocal8Bit(std::strerror(errno));
      cannotCreate = true;
      return false;
    }
    created = true;
    // Unbuffered: what was counted is what the disk holds, so its free space
    // is judged right.
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      createError = file->errorString();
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
  const quint64 after = state->received + n;
  if (state->max > 0 && after > state->max) {
    state->tooLarge = true;
    return 0;  // aborts the transfer
  }
  // An announced length that does not fit is refused before the target is
  // made; every body, announced or not, is counted against the free space.
  if ((!state->file->isOpen() && !state->space->Fits(state->Total())) ||
      !state->space->MayGrow(state->received, after)) {
    state->noSpace = true;
    return 0;
  }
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
  MemoryState memory{&reply.body, options.maxBodyBytes, false};
  const QByteArray address = url.toUtf8();
  HeaderList headers = Configure(easy.get(), address, options, errorBuffer, &line);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &OnBodyToMemory);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &memory);

  const Performed performed = Perform(easy.get(), options);
  const CURLcode code = performed.code;
  if (code == CURLE_OK && options.httpsOnly && !OnHttps(easy.get())) {
    reply.body.clear();
    reply.failure = HttpReply::Failure::NotHttps;
    reply.error = kNotHttps;
    return reply;
  }
  if (code != CURLE_OK) {
    reply.body.clear();
    if (performed.aborted) {
      reply.failure = HttpReply::Failure::Aborted;
      reply.error = QStringLiteral("request stopped: the program is closing");
    } else if (performed.tooSlow) {
      reply.failure = HttpReply::Failure::Network;
      reply.error = TooSlowError(options);
    } else if (memory.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      reply.failure = HttpReply::Failure::TooLarge;
      reply.error =
          QStringLiteral("reply longer than ") + QString::number(options.maxBodyBytes) + QStringLiteral(" bytes");
    } else if (options.httpsOnly && code == CURLE_UNSUPPORTED_PROTOCOL) {
      reply.failure = HttpReply::Failure::NotHttps;
      reply.error = kNotHttps;
    } else {
      reply.failure = HttpReply::Failure::Network;
      reply.error = CleanError(errorBuffer, code);
    }
    return reply;
  }
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  reply.reason = line.status == reply.status ? line.reason : QString();
  reply.failure = HttpReply::Failure::None;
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
  QFile file;
  DownloadState state;
  state.handle = easy.get();
  state.line = &line;
  state.path = targetPath;
  state.file = &file;
  state.httpsOnly = options.httpsOnly;
  state.onBlock = &onBlock;
  state.max = options.maxBodyBytes > 0 ? static_cast<quint64>(options.maxBodyBytes) : 0;
  FreeSpace space(target.absolutePath());
  state.space = &space;

  const QByteArray address = url.toUtf8();
  HeaderList headers = Configure(easy.get(), address, options, errorBuffer, &line);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &OnBodyToFile);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &state);

  const Performed performed = Perform(easy.get(), options);
  const CURLcode code = performed.code;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
  const quint64 announced = state.Total();

  // Only a file that this transfer made is ever removed.
  auto fail = [&](DownloadResult::Outcome outcome, const QString& error, bool keep = false) {
    if (file.isOpen()) file.close();
    if (!keep && state.created) QFile::remove(targetPath);
    result.outcome = outcome;
    result.error = error;
    return result;
  };

  if (performed.aborted) {
    return fail(DownloadResult::Outcome::Aborted, QStringLiteral("transfer stopped: the program is closing"));
  }
  if (performed.tooSlow) return fail(DownloadResult::Outcome::NetworkError, TooSlowError(options));
  if (state.notHttps || (options.httpsOnly && code == CURLE_UNSUPPORTED_PROTOCOL)) {
    return fail(DownloadResult::Outcome::NetworkError, kNotHttps);
  }
  if (state.cannotCreate) {
    return fail(DownloadResult::Outcome::CannotCreate,
                QStringLiteral("cannot create the target file: ") + state.createError);
  }
  if (state.writeFailed) {
    return fail(DownloadResult::Outcome::WriteError,
                QStringLiteral("cannot write the target file: ") + file.errorString(), true);
  }
  if (state.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    return fail(DownloadResult::Outcome::TooLarge,
                QStringLiteral("file longer than ") + QString::number(options.maxBodyBytes) + QStringLiteral(" bytes"));
  }
  if (state.noSpace) {
    return fail(DownloadResult::Outcome::NoSpace, QStringLiteral("cannot write the target file: ") + space.Error());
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
  // The address the body finally came from, whatever the redirections were.
  if (options.httpsOnly && !OnHttps(easy.get())) return fail(DownloadResult::Outcome::NetworkError, kNotHttps);
  // An empty body writes an empty file.
  if (!state.Open()) {
    if (state.notHttps) return fail(DownloadResult::Outcome::NetworkError, kNotHttps);
    return fail(DownloadResult::Outcome::CannotCreate,
                QStringLiteral("cannot create the target file: ") + state.createError);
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
