#include "platform/sftp_client.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/free_space.h"
#include "platform/replacement_file.h"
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
using SessionPtr = std::unique_ptr<LIBSSH2_SESSION, SessionFree>;

QString Errno(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString HostAndPort(const QString& host, int port) { return host + QLatin1Char(':') + QString::number(port); }

// A name in the remote file's own folder that no one else uses: the file's
// name, a random part and the suffix (".part", ".old").
QString TemporaryName(const QString& remotePath, const QString& suffix) {
  return remotePath + QLatin1Char('.') +
         QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0')) + suffix;
}

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// getaddrinfo in a thread of its own, waited for at most timeoutSeconds
// (0 or less: for ever). A lookup that is still hanging then is left behind:
// its thread owns the shared record and frees whatever it finds late, so
// nothing here waits for it, not even the end of the program.
AddressList Resolve(const QString& host, int port, int timeoutSeconds, QString* error) {
  struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int result = EAI_FAIL;
    addrinfo* found = nullptr;
  };
  auto lookup = std::make_shared<Lookup>();
  const std::string name = host.toStdString();
  const std::string service = std::to_string(port);
  auto run = [lookup, name, service] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    if (lookup->abandoned) {
      if (result == 0) freeaddrinfo(found);
      return;
    }
    lookup->result = result;
    lookup->found = result == 0 ? found : nullptr;
    lookup->finished = true;
    lookup->done.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the lookup runs here, unbounded.
    run();
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  if (timeoutSeconds > 0) {
    lookup->done.wait_for(lock, std::chrono::seconds(timeoutSeconds), [&] { return lookup->finished; });
  } else {
    lookup->done.wait(lock, [&] { return lookup->finished; });
  }
  if (!lookup->finished) {
    lookup->abandoned = true;
    *error = QStringLiteral("Cannot resolve %1: no answer in %2 s").arg(host, QString::number(timeoutSeconds));
    return {nullptr, &freeaddrinfo};
  }
  if (lookup->result != 0) {
    *error = QStringLiteral("Cannot resolve %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(lookup->result)));
    return {nullptr, &freeaddrinfo};
  }
  return {std::exchange(lookup->found, nullptr), &freeaddrinfo};
}

// The name lookup and then a non-blocking connect(), each bounded by the
// time-out; then back to blocking for libssh2 (which applies its own
// time-out to every wait).
Socket ConnectTcp(const QString& host, int port, int timeoutSeconds, QString* error) {
  const AddressList addresses = Resolve(host, port, timeoutSeconds, error);
  if (!addresses) return {};
  const QString where = HostAndPort(host, port);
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
        *error = QStringLiteral("Cannot connect to %1: no answer in %2 s").arg(where, QString::number(timeoutSeconds));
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

// The host key algorithms of the session's library, in its own order of
// preference.
QList<QByteArray> SupportedHostKeyAlgorithms(LIBSSH2_SESSION* session) {
  const char** names = nullptr;
  const int count = libssh2_session_supported_algs(session, LIBSSH2_METHOD_HOSTKEY, &names);
  QList<QByteArray> supported;
  for (int i = 0; i < count; ++i) supported.append(QByteArray(names[i]));
  if (names) libssh2_free(session, names);
  return supported;
}

}  // namespace

struct SftpClient::Impl {
  // Declared in the order of creation; Close() tears down in reverse.
  Socket socket;
  SessionPtr session;
  bool handshaken = false;
  LIBSSH2_SFTP* sftp = nullptr;  // shut down by Close()
  // The socket was shut down: every libssh2 call from then on fails at once.
  bool cut = false;
  QString error;
  QString warning;

  ~Impl() { Close(); }

  // Ends the conversation with a server that no longer answers (or answers
  // what it should not): the socket is shut down in both directions, so
  // closing handles, the SFTP channel and the session afterwards fails at
  // once instead of waiting for the server again.
  void Cut() {
    if (!cut && socket.fd() >= 0) ::shutdown(socket.fd(), SHUT_RDWR);
    cut = true;
  }

  // After a libssh2 call failed. The SFTP server's refusal of one request,
  // or of the login, leaves a connection that still answers; anything else
  // (a wait that ran out, a lost or broken connection) cuts it.
  void CutUnlessRefused() {
    if (!session) return;
    const int code = libssh2_session_last_errno(session.get());
    if (code != LIBSSH2_ERROR_SFTP_PROTOCOL && code != LIBSSH2_ERROR_AUTHENTICATION_FAILED) Cut();
  }

  void Close() {
    if (sftp) {
      // A channel that cannot be closed in time means a server that stopped
      // answering: no polite goodbye after that.
      if (libssh2_sftp_shutdown(sftp) != 0) Cut();
      sftp = nullptr;
    }
    if (session && handshaken && !cut) libssh2_session_disconnect(session.get(), "Normal Shutdown");
    handshaken = false;
    session.reset();
    socket.Reset();
    cut = false;
  }

  bool Usable() const { return sftp && !cut; }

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
    if (code == LIBSSH2_ERROR_SFTP_PROTOCOL && sftp) return StatusText(libssh2_sftp_last_error(sftp));
    if (code == LIBSSH2_ERROR_TIMEOUT) return QStringLiteral("timed out waiting for the server");
    if (!text || length == 0) return QStringLiteral("error ") + QString::number(code);
    return QString::fromUtf8(text, length);
  }

  // An open remote file, closed on destruction; a close that fails because
  // the server stopped answering cuts the connection.
  class RemoteFile {
   public:
    RemoteFile(Impl& owner, const QString& path, unsigned long flags, long mode) : owner_(owner) {
      const QByteArray name = path.toUtf8();
      handle_ = libssh2_sftp_open_ex(owner.sftp, name.constData(), static_cast<unsigned>(name.size()), flags, mode,
                                     LIBSSH2_SFTP_OPENFILE);
      if (!handle_) owner.CutUnlessRefused();
    }
    ~RemoteFile() { Close(); }
    RemoteFile(const RemoteFile&) = delete;
    RemoteFile& operator=(const RemoteFile&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    LIBSSH2_SFTP_HANDLE* get() const { return handle_; }
    // True when the server confirmed the close.
    bool Close() {
      if (!handle_) return true;
      const int rc = libssh2_sftp_close_handle(handle_);
      handle_ = nullptr;
      if (rc != 0) owner_.CutUnlessRefused();
      return rc == 0;
    }

   private:
    Impl& owner_;
    LIBSSH2_SFTP_HANDLE* handle_ = nullptr;
  };

  bool Remove(const QString& path) {
    const QByteArray name = path.toUtf8();
    if (libssh2_sftp_unlink_ex(sftp, name.constData(), static_cast<unsigned>(name.size())) == 0) return true;
    CutUnlessRefused();
    return false;
  }

  bool Rename(const QString& from, const QString& to) {
    const QByteArray source = from.toUtf8();
    const QByteArray target = to.toUtf8();
    if (libssh2_sftp_rename_ex(sftp, source.constData(), static_cast<unsigned>(source.size()), target.constData(),
                               static_cast<unsigned>(target.size()),
                               LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC |
                                   LIBSSH2_SFTP_RENAME_NATIVE) == 0) {
      return true;
    }
    CutUnlessRefused();
    return false;
  }

  // What stands at a remote path, by lstat (a link is not followed).
  struct Entry {
    enum Kind { Missing, File, Folder, Other } kind = Missing;
  };
  // False only when the server could not be asked (*entry is then Missing);
  // a refusal of the request counts as Missing.
  bool Look(const QString& path, Entry* entry) {
    *entry = {};
    const QByteArray name = path.toUtf8();
    LIBSSH2_SFTP_ATTRIBUTES attributes{};
    if (libssh2_sftp_stat_ex(sftp, name.constData(), static_cast<unsigned>(name.size()), LIBSSH2_SFTP_LSTAT,
                             &attributes) != 0) {
      CutUnlessRefused();
      return !cut;
    }
    const unsigned long type = (attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)
                                   ? attributes.permissions & LIBSSH2_SFTP_S_IFMT
                                   : 0;
    entry->kind = type == LIBSSH2_SFTP_S_IFREG   ? Entry::File
                  : type == LIBSSH2_SFTP_S_IFDIR ? Entry::Folder
                                                 : Entry::Other;
    return true;
  }

  // Whether something that a rename can move aside (not a folder) holds the
  // path.
  bool Taken(const QString& path) {
    Entry entry;
    return Look(path, &entry) && (entry.kind == Entry::File || entry.kind == Entry::Other);
  }

  // Copies the open local file into a new remote file, the temporary one of
  // an upload to remotePath (the name that the error texts give).
  bool Send(QFile& local, const QString& temporary, const QString& remotePath) {
    RemoteFile remote(*this, temporary, LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL, 0644);
    if (!remote.IsOpen()) {
      return Fail(QStringLiteral("Cannot create remote file %1: %2").arg(temporary, LastError()));
    }
    std::vector<char> buffer(kBlockSize);
    for (;;) {
      const qint64 n = local.read(buffer.data(), kBlockSize);
      if (n < 0) return Fail(QStringLiteral("Cannot read local file %1: %2").arg(local.fileName(), local.errorString()));
      if (n == 0) break;
      // libssh2 pipelines the block and answers how much the server has
      // acknowledged; the rest is handed in again until all is taken.
      const char* data = buffer.data();
      size_t left = static_cast<size_t>(n);
      while (left > 0) {
        const ssize_t sent = libssh2_sftp_write(remote.get(), data, left);
        if (sent < 0) {
          CutUnlessRefused();
          return Fail(QStringLiteral("Upload of %1 broke off: %2").arg(remotePath, LastError()));
        }
        data += sent;
        left -= static_cast<size_t>(sent);
      }
    }
    if (!remote.Close()) return Fail(QStringLiteral("Upload of %1 failed on closing: %2").arg(remotePath, LastError()));
    return true;
  }

  // Puts the whole temporary file in place of the remote path. *keep is set
  // when the temporary file may be the only copy of the new bytes left on
  // the server with the remote path empty: it must not be removed then.
  bool PutInPlace(const QString& temporary, const QString& remotePath, bool* keep) {
    if (!Taken(remotePath)) {
      if (cut) return Fail(QStringLiteral("Cannot look at remote file %1: %2").arg(remotePath, LastError()));
      if (Rename(temporary, remotePath)) return true;
      const QString refusal = LastError();
      // Unless something took the name meanwhile, there is nothing to replace.
      if (cut || !Taken(remotePath)) {
        return Fail(QStringLiteral("Cannot rename %1 to %2: %3").arg(temporary, remotePath, refusal));
      }
    }
    return Replace(temporary, remotePath, keep);
  }

  // The old file goes aside, the new one takes the name, and only then the
  // old one is removed; the name is without a file only between the two
  // renames, and the old file is never lost.
  bool Replace(const QString& temporary, const QString& remotePath, bool* keep) {
    const QString aside = TemporaryName(remotePath, QStringLiteral(".old"));
    if (!Rename(remotePath, aside)) {
      const QString reason = LastError();
      if (!cut) return Fail(QStringLiteral("Cannot replace remote file %1: %2").arg(remotePath, reason));
      // The server may have moved it before it stopped answering.
      *keep = true;
      return Fail(QStringLiteral("Cannot move remote file %1 aside to %2: %3. %1 may be missing now: the old file "
                                 "may be at %2, the new one is at %4")
                      .arg(remotePath, aside, reason, temporary));
    }
    if (Rename(temporary, remotePath)) {
      // A left-over old file is only clutter: the new one is in place.
      Remove(aside);
      return true;
    }
    const QString reason = LastError();
    if (cut) {
      *keep = true;
      return Fail(QStringLiteral("Cannot rename %1 to %2: %3. %2 may be missing now: the old file is at %4, the "
                                 "new one at %1")
                      .arg(temporary, remotePath, reason, aside));
    }
    if (Rename(aside, remotePath)) {
      return Fail(QStringLiteral("Cannot rename %1 to %2: %3; the old file is back in place")
                      .arg(temporary, remotePath, reason));
    }
    *keep = true;
    return Fail(QStringLiteral("Cannot rename %1 to %2: %3, nor move the old file back: %4. %2 %5: the old file "
                               "is at %6, the new one at %1")
                    .arg(temporary, remotePath, reason, LastError(),
                         cut ? QStringLiteral("may be missing now") : QStringLiteral("is missing"), aside));
  }
};

SftpClient::SftpClient() : d_(std::make_unique<Impl>()) {}
SftpClient::~SftpClient() = default;

bool SftpClient::IsConnected() const { return d_->Usable(); }
QString SftpClient::Error() const { return d_->error; }
QString SftpClient::Warning() const { return d_->warning; }
void SftpClient::Disconnect() { d_->Close(); }

bool SftpClient::Connect(const SshSettings& settings) {
  InitLibrary();
  d_->Close();
  d_->error.clear();
  d_->warning.clear();
  if (settings.host.isEmpty()) return d_->Fail(QStringLiteral("No SSH server given"));
  // Without a list of known hosts any server could take the password.
  if (settings.knownHostsFile.isEmpty()) {
    return d_->Fail(QStringLiteral("No known hosts file given: the host key of %1 cannot be checked")
                        .arg(HostAndPort(settings.host, settings.port)));
  }
  const QString where = HostAndPort(settings.host, settings.port);
  QString error;
  QByteArray knownHosts;
  if (!ReadKnownHosts(settings.knownHostsFile, &knownHosts, &error)) return d_->Fail(error);

  d_->socket = ConnectTcp(settings.host, settings.port, settings.timeoutSeconds, &error);
  if (d_->socket.fd() < 0) return d_->Fail(error);

  d_->session.reset(libssh2_session_init());
  if (!d_->session) {
    d_->Close();
    return d_->Fail(QStringLiteral("Cannot create an SSH session"));
  }
  libssh2_session_set_blocking(d_->session.get(), 1);
  // The server is asked first for the key types that known_hosts records
  // for it, so that a server with several host keys shows the recorded one.
  const QByteArray preference =
      PreferredHostKeyAlgorithms(knownHosts, KnownHostName(settings.host, settings.port),
                                 SupportedHostKeyAlgorithms(d_->session.get()))
          .join(',');
  if (!preference.isEmpty() &&
      libssh2_session_method_pref(d_->session.get(), LIBSSH2_METHOD_HOSTKEY, preference.constData()) != 0) {
    error = QStringLiteral("Cannot set the host key algorithms for %1: %2").arg(where, d_->LastError());
    d_->Close();
    return d_->Fail(error);
  }
  libssh2_session_set_timeout(d_->session.get(),
                              settings.timeoutSeconds > 0 ? static_cast<long>(settings.timeoutSeconds) * 1000 : 0);
  if (libssh2_session_handshake(d_->session.get(), d_->socket.fd()) != 0) {
    error = QStringLiteral("SSH handshake with %1 failed: %2").arg(where, d_->LastError());
    d_->Cut();
    d_->Close();
    return d_->Fail(error);
  }
  d_->handshaken = true;

  const HostKeyCheck check =
      CheckHostKey(d_->session.get(), settings.knownHostsFile, knownHosts, settings.host, settings.port);
  if (check.outcome != HostKeyCheck::Outcome::Known && check.outcome != HostKeyCheck::Outcome::Added) {
    d_->Cut();
    d_->Close();
    return d_->Fail(check.message);
  }
  if (check.outcome == HostKeyCheck::Outcome::Added) d_->warning = check.message;

  const QByteArray user = settings.user.toUtf8();
  const QByteArray password = settings.password.toUtf8();
  if (libssh2_userauth_password_ex(d_->session.get(), user.constData(), static_cast<unsigned>(user.size()),
                                   password.constData(), static_cast<unsigned>(password.size()), nullptr) != 0) {
    error = QStringLiteral("Login of user %1 on %2 refused: %3").arg(settings.user, where, d_->LastError());
    d_->CutUnlessRefused();
    d_->Close();
    return d_->Fail(error);
  }

  d_->sftp = libssh2_sftp_init(d_->session.get());
  if (!d_->sftp) {
    error = QStringLiteral("Cannot open the SFTP subsystem on %1: %2").arg(where, d_->LastError());
    d_->Cut();
    d_->Close();
    return d_->Fail(error);
  }
  return true;
}

bool SftpClient::Download(const QString& remotePath, const QString& localPath) {
  d_->error.clear();
  if (!d_->Usable()) return d_->Fail(QStringLiteral("Not connected"));
  Impl::RemoteFile remote(*d_, remotePath, LIBSSH2_FXF_READ, 0);
  if (!remote.IsOpen()) {
    return d_->Fail(QStringLiteral("Cannot open remote file %1: %2").arg(remotePath, d_->LastError()));
  }
  // What the server says of the file it opened bounds what is read: a file
  // that grows meanwhile, or never ends, is not followed.
  LIBSSH2_SFTP_ATTRIBUTES attributes{};
  if (libssh2_sftp_fstat(remote.get(), &attributes) != 0) {
    d_->CutUnlessRefused();
    return d_->Fail(
        QStringLiteral("Cannot read the attributes of remote file %1: %2").arg(remotePath, d_->LastError()));
  }
  // A device or a pipe (a link to /dev/zero) has no size to go by. A file
  // whose type the server does not give, no permissions at all or the
  // permission bits alone (a mode such as 0644), is read as a file of
  // unknown type.
  const unsigned long type = attributes.permissions & LIBSSH2_SFTP_S_IFMT;
  if ((attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && type != 0 && type != LIBSSH2_SFTP_S_IFREG) {
    return d_->Fail(QStringLiteral("Remote file %1 is not a regular file").arg(remotePath));
  }
  // Without a size the file is read to its end, and the free space of the
  // local disk is the bound instead.
  const bool sized = (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) != 0;
  const quint64 size = sized ? attributes.filesize : 0;

  FreeSpace space(QFileInfo(localPath).absolutePath());
  if (!space.Fits(size)) {
    return d_->Fail(QStringLiteral("Cannot write local file %1: %2").arg(localPath, space.Error()));
  }

  // The local copy is replaced only by a whole file; a transfer that breaks
  // off leaves it as it was.
  ReplacementFile local(localPath);
  if (!local.IsOpen()) {
    return d_->Fail(QStringLiteral("Cannot write local file %1: %2").arg(localPath, local.Error()));
  }
  std::vector<char> buffer(kBlockSize);
  quint64 received = 0;
  while (!sized || received < size) {
    const size_t wanted = sized ? static_cast<size_t>(std::min<quint64>(buffer.size(), size - received))
                                : buffer.size();
    const ssize_t n = libssh2_sftp_read(remote.get(), buffer.data(), wanted);
    if (n == 0) {
      if (!sized) break;
      return d_->Fail(QStringLiteral("Download of %1 ended after %2 of %3 bytes")
                          .arg(remotePath, QString::number(received), QString::number(size)));
    }
    if (n < 0) {
      d_->CutUnlessRefused();
      return d_->Fail(QStringLiteral("Download of %1 broke off: %2").arg(remotePath, d_->LastError()));
    }
    const quint64 after = received + static_cast<quint64>(n);
    if (!sized && !space.MayGrow(received, after)) {
      return d_->Fail(QStringLiteral("Cannot write local file %1: %2").arg(localPath, space.Error()));
    }
    if (!local.Write(buffer.data(), n)) {
      return d_->Fail(QStringLiteral("Cannot write local file %1: %2").arg(localPath, local.Error()));
    }
    received = after;
  }
  if (!local.Commit()) {
    return d_->Fail(QStringLiteral("Cannot write local file %1: %2").arg(localPath, local.Error()));
  }
  // Every byte is here: a close the server does not confirm changes nothing
  // of that (it only cuts a connection that stopped answering).
  remote.Close();
  return true;
}

bool SftpClient::Upload(const QString& localPath, const QString& remotePath) {
  d_->error.clear();
  if (!d_->Usable()) return d_->Fail(QStringLiteral("Not connected"));
  QFile local(localPath);
  if (!QFileInfo(localPath).isFile()) {
    return d_->Fail(QStringLiteral("Cannot read local file %1: no such file").arg(localPath));
  }
  if (!local.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    return d_->Fail(QStringLiteral("Cannot read local file %1: %2").arg(localPath, local.errorString()));
  }
  const QString temporary = TemporaryName(remotePath, QStringLiteral(".part"));
  bool keep = false;
  if (d_->Send(local, temporary, remotePath) && d_->PutInPlace(temporary, remotePath, &keep)) return true;
  // What is left of the temporary file goes when the server still answers;
  // the failure's own text stays the one reported.
  if (!keep && !d_->cut) d_->Remove(temporary);
  return false;
}

}  // namespace platform
