#include "platform/ssh_known_hosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace platform {
namespace {

struct KnownHostsFree {
  void operator()(LIBSSH2_KNOWNHOSTS* hosts) const { libssh2_knownhost_free(hosts); }
};
using KnownHostsPtr = std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsFree>;

QString LastError(LIBSSH2_SESSION* session) {
  char* text = nullptr;
  int length = 0;
  libssh2_session_last_error(session, &text, &length, 0);
  return text ? QString::fromUtf8(text, length) : QString();
}

int KeyTypeMask(int hostKeyType) {
  switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS: return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default: return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
  }
}

// "SHA256:<base64 without padding>", as ssh-keygen -l shows it.
QString Fingerprint(LIBSSH2_SESSION* session) {
  const char* hash = libssh2_hostkey_hash(session, LIBSSH2_HOSTKEY_HASH_SHA256);
  if (!hash) return QString();
  const QByteArray raw(hash, 32);
  return QStringLiteral("SHA256:") +
         QString::fromLatin1(raw.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

// Feeds every line libssh2 understands into the collection.
bool ReadFile(LIBSSH2_KNOWNHOSTS* hosts, const QString& path, QString* error) {
  QFile file(path);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Cannot read the known hosts file %1: %2").arg(path, file.errorString());
    return false;
  }
  const QList<QByteArray> lines = file.readAll().split('\n');
  for (QByteArray line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.trimmed().isEmpty()) continue;
    libssh2_knownhost_readline(hosts, line.constData(), static_cast<size_t>(line.size()),
                               LIBSSH2_KNOWNHOST_FILE_OPENSSH);
  }
  return true;
}

bool AppendLine(const QString& path, const QByteArray& line, QString* error) {
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) {
    *error = QStringLiteral("Cannot create the folder of the known hosts file %1").arg(path);
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
    *error = QStringLiteral("Cannot write the known hosts file %1: %2").arg(path, file.errorString());
    return false;
  }
  QByteArray out;
  if (file.size() > 0) {
    file.seek(file.size() - 1);
    if (file.read(1) != "\n") out += '\n';
  }
  out += line;
  if (!out.endsWith('\n')) out += '\n';
  if (file.write(out) != out.size() || !file.flush()) {
    *error = QStringLiteral("Cannot write the known hosts file %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace

QString KnownHostName(const QString& host, int port) {
  // OpenSSH writes host names in lower case.
  const QString name = host.toLower();
  if (port == 22) return name;
  return QLatin1Char('[') + name + QStringLiteral("]:") + QString::number(port);
}

HostKeyCheck CheckHostKey(LIBSSH2_SESSION* session, const QString& knownHostsFile, const QString& host, int port) {
  HostKeyCheck result;
  size_t keyLength = 0;
  int keyType = 0;
  const char* key = libssh2_session_hostkey(session, &keyLength, &keyType);
  if (!key || keyLength == 0) {
    result.message = QStringLiteral("The server sent no host key");
    return result;
  }
  KnownHostsPtr hosts(libssh2_knownhost_init(session));
  if (!hosts) {
    result.message = QStringLiteral("Cannot check the host key: ") + LastError(session);
    return result;
  }
  if (!ReadFile(hosts.get(), knownHostsFile, &result.message)) return result;

  // The name carries the port, so only entries for exactly this host and
  // port count (the check's own port handling would also match a port-22
  // entry for a server on another port).
  const QByteArray name = KnownHostName(host, port).toUtf8();
  const int plainRaw = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
  switch (libssh2_knownhost_checkp(hosts.get(), name.constData(), -1, key, keyLength, plainRaw, nullptr)) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH: result.outcome = HostKeyCheck::Outcome::Known; return result;
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
      result.outcome = HostKeyCheck::Outcome::Changed;
      result.message = QStringLiteral(
                           "The server's host key changed: %1 now presents the key %2, which differs from the "
                           "one recorded in %3. Connection refused; if the server's key was changed on purpose, "
                           "remove its line from that file.")
                           .arg(QString::fromUtf8(name), Fingerprint(session), knownHostsFile);
      return result;
    case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND: break;
    default: result.message = QStringLiteral("Cannot check the host key: ") + LastError(session); return result;
  }

  result.outcome = HostKeyCheck::Outcome::Added;
  libssh2_knownhost* entry = nullptr;
  if (libssh2_knownhost_addc(hosts.get(), name.constData(), nullptr, key, keyLength, nullptr, 0,
                             plainRaw | KeyTypeMask(keyType), &entry) != 0) {
    result.message = QStringLiteral("Cannot record the host key: ") + LastError(session);
    return result;
  }
  QByteArray line(4096, '\0');
  size_t lineLength = 0;
  int rc = 0;
  while ((rc = libssh2_knownhost_writeline(hosts.get(), entry, line.data(), static_cast<size_t>(line.size()),
                                           &lineLength, LIBSSH2_KNOWNHOST_FILE_OPENSSH)) ==
             LIBSSH2_ERROR_BUFFER_TOO_SMALL &&
         line.size() < (1 << 20)) {
    line.resize(line.size() * 4);
  }
  if (rc != 0) {
    result.message = QStringLiteral("Cannot record the host key: ") + LastError(session);
    return result;
  }
  line.truncate(static_cast<qsizetype>(lineLength));
  AppendLine(knownHostsFile, line, &result.message);
  return result;
}

}  // namespace platform
