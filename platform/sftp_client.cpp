#include "platform/sftp_client.h"

#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/ssh_known_hosts.h"

namespace platform {
namespace {

// Big blocks keep libssh2's read-ahead (four times the buffer) and its
// pipelined writes full.
constexpr qsizetype kBlockSize = 1024 * 1024;

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Reset(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int fd() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct SessionFree {
  void operator()(LIBSSH2_SESSION* session) const { libssh2_session_free(session); }
};
struct SftpShutdown {
  void operator()(LIBSSH2_SFTP* sftp) const { libssh2_sftp_shutdown(sftp); }
};
struct HandleClose {
  void operator()(LIBSSH2_SFTP_HANDLE* handle) const { libssh2_sftp_close_handle(handle); }
};
using SessionPtr = std::unique_ptr<LIBSSH2_SESSION, SessionFree>;
using SftpPtr = std::unique_ptr<LIBSSH2_SFTP, SftpShutdown>;
using HandlePtr = std::unique_ptr<LIBSSH2_SFTP_HANDLE, HandleClose>;

QString Errno(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Non-blocking connect() bounded by the time-out, then back to blocking for
// libssh2 (which applies its own time-out to every wait).
Socket ConnectTcp(const QString& host, int port, int timeoutSeconds, QString* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int gai = getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
  if (gai != 0) {
    *error = QStringLiteral("Cannot resolve %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(gai)));
    return {};
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
  const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
  for (addrinfo* a = addresses.get(); a; a = a->ai_next) {
    Socket sock(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (sock.fd() < 0) {
      *error = QStringLiteral("Cannot connect to %1: %2").arg(where, Errno(errno));
      continue;
    }
    int rc = ::connect(sock.fd(), a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{sock.fd(), POLLOUT, 0};
      do {
        rc = ::poll(&p, 1, timeoutSeconds > 0 ? timeoutSeconds * 1000 : -1);
      } while (rc < 0 && errno == EINTR);
      if (rc == 0) {
        *error = QStringLiteral("Cannot connect to %1: no answer in %2 s").arg(where).arg(timeoutSeconds);
        continue;
      }
      int soError = 0;
      socklen_t length = sizeof soError;
      if (rc < 0 || ::getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &soError, &length) != 0) soError = errno;
      if (soError != 0) {
        *error = QStringLiteral("Cannot connect to %1: %2").arg(where, Errno(soError));
        continue;
      }
    } else if (rc != 0) {
      *error = QStringLiteral("Cannot connect to %1: %2").arg(where, Errno(errno));
      continue;
    }
    ::fcntl(sock.fd(), F_SETFL, ::fcntl(sock.fd(), F_GETFL) & ~O_NONBLOCK);
    // libssh2 leaves Nagle's algorithm on, which stalls its small request
    // packets behind unacknowledged data and slows transfers several times.
    const int one = 1;
    ::setsockopt(sock.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    error->clear();
    return sock;
  }
  return {};
}

QString StatusText(unsigned long status) {
  switch (status) {
    case LIBSSH2_FX_EOF: return QStringLiteral("end of file");
    case LIBSSH2_FX_NO_SUCH_FILE: return QStringLiteral("no such file");
    case LIBSSH2_FX_PERMISSION_DENIED: return QStringLiteral("permission denied");
    case LIBSSH2_FX_FAILURE: return QStringLiteral("failure");
    case LIBSSH2_FX_BAD_MESSAGE: return QStringLiteral("bad message");
    case LIBSSH2_FX_NO_CONNECTION: return QStringLiteral("no connection");
    case LIBSSH2_FX_CONNECTION_LOST: return QStringLiteral("connection lost");
    case LIBSSH2_FX_OP_UNSUPPORTED: return QStringLiteral("operation not supported");
    case LIBSSH2_FX_INVALID_HANDLE: return QStringLiteral("invalid handle");
    case LIBSSH2_FX_NO_SUCH_PATH: return QStringLiteral("no such path");
    case LIBSSH2_FX_FILE_ALREADY_EXISTS: return QStringLiteral("file already exists");
    case LIBSSH2_FX_WRITE_PROTECT: return QStringLiteral("write protected");
    case LIBSSH2_FX_NO_MEDIA: return QStringLiteral("no media");
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM: return QStringLiteral("no space left on the file system");
    case LIBSSH2_FX_QUOTA_EXCEEDED: return QStringLiteral("quota exceeded");
    case LIBSSH2_FX_UNKNOWN_PRINCIPAL: return QStringLiteral("unknown principal");
    case LIBSSH2_FX_LOCK_CONFLICT: return QStringLiteral("lock conflict");
    case LIBSSH2_FX_DIR_NOT_EMPTY: return QStringLiteral("folder not empty");
    case LIBSSH2_FX_NOT_A_DIRECTORY: return QStringLiteral("not a folder");
    case LIBSSH2_FX_INVALID_FILENAME: return QStringLiteral("invalid file name");
    case LIBSSH2_FX_LINK_LOOP: return QStringLiteral("link loop");
    default: return QStringLiteral("status %1").arg(status);
  }
}

}  // namespace

struct SftpClient::Impl {
  // Declared in the order of creation; Close() tears down in reverse.
  Socket socket;
  SessionPtr session;
  bool handshaken = false;
  SftpPtr sftp;
  QString error;

  ~Impl() { Close(); }

  void Close() {
    sftp.reset();
    if (session && handshaken) libssh2_session_disconnect(session.get(), "Normal Shutdown");
    handshaken = false;
    session.reset();
    socket.Reset();
  }

  bool Fail(const QString& message) {
    error = message;
    return false;
  }

  // libssh2's text for the last failure; for a refusal by the SFTP server,
  // the status it sent.
  QString LastError() const {
    if (!session) return QStringLiteral("not connected");
    char* text = nullptr;
    int length = 0;
    const int code = libssh2_session_last_error(session.get(), &text, &length, 0);
    if (code == LIBSSH2_ERROR_SFTP_PROTOCOL && sftp) return StatusText(libssh2_sftp_last_error(sftp.get()));
    if (code == LIBSSH2_ERROR_TIMEOUT) return QStringLiteral("timed out waiting for the server");
    if (!text || length == 0) return QStringLiteral("error %1").arg(code);
    return QString::fromUtf8(text, length);
  }
};

SftpClient::SftpClient() : d_(std::make_unique<Impl>()) {}
SftpClient::~SftpClient() = default;

bool SftpClient::IsConnected() const { return d_->sftp != nullptr; }
QString SftpClient::Error() const { return d_->error; }
void SftpClient::Disconnect() { d_->Close(); }

bool SftpClient::Connect(const SshSettings& settings) {
  InitLibrary();
  d_->Close();
  d_->error.clear();
  if (settings.host.isEmpty()) return d_->Fail(QStringLiteral("No SSH server given"));
  const QString where = QStringLiteral("%1:%2").arg(settings.host).arg(settings.port);

  QString error;
  d_->socket = ConnectTcp(settings.host, settings.port, settings.timeoutSeconds, &error);
  if (d_->socket.fd() < 0) return d_->Fail(error);

  d_->session.reset(libssh2_session_init());
  if (!d_->session) {
    d_->Close();
    return d_->Fail(QStringLiteral("Cannot create an SSH session"));
  }
  libssh2_session_set_blocking(d_->session.get(), 1);
  libssh2_session_set_timeout(d_->session.get(),
                              settings.timeoutSeconds > 0 ? static_cast<long>(settings.timeoutSeconds) * 1000 : 0);
  if (libssh2_session_handshake(d_->session.get(), d_->socket.fd()) != 0) {
    error = QStringLiteral("SSH handshake with %1 failed: %2").arg(where, d_->LastError());
    d_->Close();
    return d_->Fail(error);
  }
  d_->handshaken = true;

  if (!settings.knownHostsFile.isEmpty()) {
    const HostKeyCheck check = CheckHostKey(d_->session.get(), settings.knownHostsFile, settings.host, settings.port);
    if (check.outcome == HostKeyCheck::Outcome::Changed || check.outcome == HostKeyCheck::Outcome::Failed) {
      d_->Close();
      return d_->Fail(check.message);
    }
  }

  const QByteArray user = settings.user.toUtf8();
  const QByteArray password = settings.password.toUtf8();
  if (libssh2_userauth_password_ex(d_->session.get(), user.constData(), static_cast<unsigned>(user.size()),
                                   password.constData(), static_cast<unsigned>(password.size()), nullptr) != 0) {
    error = QStringLiteral("Login of user %1 on %2 refused: %3").arg(settings.user, where, d_->LastError());
    d_->Close();
    return d_->Fail(error);
  }

  d_->sftp.reset(libssh2_sftp_init(d_->session.get()));
  if (!d_->sftp) {
    error = QStringLiteral("Cannot open the SFTP subsystem on %1: %2").arg(where, d_->LastError());
    d_->Close();
    return d_->Fail(error);
  }
  return true;
}

bool SftpClient::Download(const QString& remotePath, const QString& localPath) {
  d_->error.clear();
  if (!d_->sftp) return d_->Fail(QStringLiteral("Not connected"));
  const QByteArray remote = remotePath.toUtf8();
  HandlePtr handle(libssh2_sftp_open_ex(d_->sftp.get(), remote.constData(), static_cast<unsigned>(remote.size()),
                                        LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE));
  if (!handle) return d_->Fail(QStringLiteral("Cannot open remote file %1: %2").arg(remotePath, d_->LastError()));

  QFile local(localPath);
  if (!local.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
    return d_->Fail(QStringLiteral("Cannot write local file %1: %2").arg(localPath, local.errorString()));
  }
  std::vector<char> buffer(kBlockSize);
  for (;;) {
    const ssize_t n = libssh2_sftp_read(handle.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) return d_->Fail(QStringLiteral("Download of %1 broke off: %2").arg(remotePath, d_->LastError()));
    if (local.write(buffer.data(), n) != n) {
      return d_->Fail(QStringLiteral("Cannot write local file %1: %2").arg(localPath, local.errorString()));
    }
  }
  local.close();
  if (local.error() != QFileDevice::NoError) {
    return d_->Fail(QStringLiteral("Cannot write local file %1: %2").arg(localPath, local.errorString()));
  }
  return true;
}

bool SftpClient::Upload(const QString& localPath, const QString& remotePath) {
  d_->error.clear();
  if (!d_->sftp) return d_->Fail(QStringLiteral("Not connected"));
  QFile local(localPath);
  if (!QFileInfo(localPath).isFile()) {
    return d_->Fail(QStringLiteral("Cannot read local file %1: no such file").arg(localPath));
  }
  if (!local.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    return d_->Fail(QStringLiteral("Cannot read local file %1: %2").arg(localPath, local.errorString()));
  }
  const QByteArray remote = remotePath.toUtf8();
  HandlePtr handle(libssh2_sftp_open_ex(d_->sftp.get(), remote.constData(), static_cast<unsigned>(remote.size()),
                                        LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644,
                                        LIBSSH2_SFTP_OPENFILE));
  if (!handle) return d_->Fail(QStringLiteral("Cannot create remote file %1: %2").arg(remotePath, d_->LastError()));

  std::vector<char> buffer(kBlockSize);
  for (;;) {
    const qint64 n = local.read(buffer.data(), kBlockSize);
    if (n < 0) return d_->Fail(QStringLiteral("Cannot read local file %1: %2").arg(localPath, local.errorString()));
    if (n == 0) break;
    // libssh2 pipelines the block and answers how much the server has
    // acknowledged; the rest is handed in again until all is taken.
    const char* data = buffer.data();
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      const ssize_t sent = libssh2_sftp_write(handle.get(), data, left);
      if (sent < 0) return d_->Fail(QStringLiteral("Upload of %1 broke off: %2").arg(remotePath, d_->LastError()));
      data += sent;
      left -= static_cast<size_t>(sent);
    }
  }
  if (libssh2_sftp_close_handle(handle.release()) != 0) {
    return d_->Fail(QStringLiteral("Upload of %1 failed on closing: %2").arg(remotePath, d_->LastError()));
  }
  return true;
}

}  // namespace platform
