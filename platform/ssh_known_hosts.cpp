#include "platform/ssh_known_hosts.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMessageAuthenticationCode>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

qsizetype SkipBlanks(QByteArrayView text, qsizetype at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

qsizetype SkipWord(QByteArrayView text, qsizetype at) {
  while (at < text.size() && !IsBlank(text[at])) ++at;
  return at;
}

// '*' stands for any run of characters, '?' for any one character; every
// other character stands for itself.
bool MatchPattern(QByteArrayView text, QByteArrayView pattern) {
  qsizetype t = 0;
  qsizetype p = 0;
  qsizetype starAt = -1;  // the last '*' seen, and where its run now ends
  qsizetype starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starText = t;
    } else if (starAt >= 0) {
      p = starAt + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A comma list of patterns; letter case of the patterns is not counted (the
// name is in lower case). A matching pattern that starts with '!' rules the
// list out whatever else matches.
bool MatchPatternList(QByteArrayView name, QByteArrayView list) {
  bool positive = false;
  for (QByteArrayView pattern : QByteArray(list.data(), list.size()).toLower().split(',')) {
    const bool negated = pattern.startsWith('!');
    if (negated) pattern = pattern.sliced(1);
    // OpenSSH gives up on a list with a pattern this long.
    if (pattern.size() >= 1023) return false;
    if (!MatchPattern(name, pattern)) continue;
    if (negated) return false;
    positive = true;
  }
  return positive;
}

// A hashed name "|1|<base64 salt>|<base64 HMAC-SHA1 of the name>". A field
// that is no such name matches nothing.
bool MatchHashedName(QByteArrayView name, QByteArrayView field) {
  static constexpr QByteArrayView kMagic = "|1|";
  if (!field.startsWith(kMagic)) return false;
  const QByteArrayView rest = field.sliced(kMagic.size());
  const qsizetype end = rest.indexOf('|');
  if (end <= 0 || end > 1024) return false;
  const auto salt =
      QByteArray::fromBase64Encoding(rest.first(end).toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
  if (!salt || salt.decoded.size() != 20) return false;
  const QByteArray hash = QMessageAuthenticationCode::hash(name.toByteArray(), salt.decoded, QCryptographicHash::Sha1);
  return field == kMagic.toByteArray() + salt.decoded.toBase64() + '|' + hash.toBase64();
}

// The fields of a key in SSH wire format, each a 32-bit big-endian length
// and that many bytes; the first is the key's type name. Stops at the first
// field that does not fit.
QList<QByteArray> BlobFields(const QByteArray& blob) {
  QList<QByteArray> fields;
  qsizetype at = 0;
  while (blob.size() - at >= 4) {
    const quint32 length = (quint32(quint8(blob[at])) << 24) | (quint32(quint8(blob[at + 1])) << 16) |
                           (quint32(quint8(blob[at + 2])) << 8) | quint32(quint8(blob[at + 3]));
    at += 4;
    if (length > quint32(blob.size() - at)) break;
    fields.append(blob.mid(at, qsizetype(length)));
    at += qsizetype(length);
  }
  return fields;
}

// Whether the fields hold a key of the type they name, as far as the type
// is known here: the number of fields, the size of an Ed25519 key, the
// curve of an ECDSA key. Keys of other types (certificates, types this
// program does not use) only need to name their type.
bool IsWholeKey(const QList<QByteArray>& fields) {
  if (fields.isEmpty()) return false;
  const QByteArray& type = fields[0];
  const qsizetype parts = fields.size() - 1;
  if (type == "ssh-ed25519") return parts >= 1 && fields[1].size() == 32;
  if (type == "sk-ssh-ed25519@openssh.com") return parts >= 2 && fields[1].size() == 32;
  if (type == "ssh-rsa") return parts >= 2;
  if (type == "ssh-dss") return parts >= 4;
  if (type == "sk-ecdsa-sha2-nistp256@openssh.com") return parts >= 3 && fields[1] == "nistp256";
  if (type.startsWith("ecdsa-sha2-") && !type.contains('@')) {
    return parts >= 2 && fields[1] == type.sliced(qstrlen("ecdsa-sha2-"));
  }
  return !type.isEmpty();
}

// The key of a line, written as "<type> <base64>": its blob, or empty when
// the base64 does not decode to a key of that type. A type this program
// does not use still names a key of the host. The RSA signature names stand
// for RSA keys, as OpenSSH reads them.
QByteArray ReadKey(QByteArrayView type, QByteArrayView base64) {
  const auto decoded = QByteArray::fromBase64Encoding(base64.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return QByteArray();
  QByteArray wanted = type.toByteArray();
  for (const char* alias : {"rsa-sha2-256", "rsa-sha2-512"}) {
    if (wanted.startsWith(alias)) wanted.replace(0, qsizetype(qstrlen(alias)), "ssh-rsa");
  }
  const QList<QByteArray> fields = BlobFields(decoded.decoded);
  return IsWholeKey(fields) && fields[0] == wanted ? decoded.decoded : QByteArray();
}

enum class Marker { None, CertAuthority, Revoked, Unreadable };

// The marker at the start of a line (its position moved past the marker).
Marker ReadMarker(QByteArrayView line, qsizetype* at) {
  Marker marker = Marker::None;
  while (*at < line.size() && line[*at] == '@') {
    if (marker != Marker::None) return Marker::Unreadable;  // one marker at most
    const qsizetype end = SkipWord(line, *at);
    if (end == line.size()) return Marker::Unreadable;  // a marker ends in a blank
    const QByteArrayView word = line.sliced(*at, end - *at);
    if (word == QByteArrayView("@cert-authority")) {
      marker = Marker::CertAuthority;
    } else if (word == QByteArrayView("@revoked")) {
      marker = Marker::Revoked;
    } else {
      return Marker::Unreadable;
    }
    *at = SkipBlanks(line, end);
  }
  return marker;
}

bool ReadFile(const QString& path, QByteArray* text, QString* error) {
  QFile file(path);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Cannot read the known hosts file %1: %2").arg(path, file.errorString());
    return false;
  }
  *text = file.readAll();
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

// "SHA256:<base64 without padding>", as ssh-keygen -l shows it.
QString Fingerprint(const QByteArray& keyBlob) {
  return QStringLiteral("SHA256:") +
         QString::fromLatin1(QCryptographicHash::hash(keyBlob, QCryptographicHash::Sha256)
                                 .toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

QString KnownHostName(const QString& host, int port) {
  // OpenSSH writes host names in lower case.
  const QString name = host.toLower();
  if (port == 22) return name;
  return QLatin1Char('[') + name + QStringLiteral("]:") + QString::number(port);
}

KnownHostStatus LookUpHostKey(const QByteArray& knownHosts, const QString& name, const QByteArray& keyBlob) {
  const QByteArray host = name.toUtf8();
  bool sameKey = false;
  bool otherKey = false;
  bool certified = false;
  for (QByteArrayView line : knownHosts.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    qsizetype at = SkipBlanks(line, 0);
    if (at == line.size() || line[at] == '#') continue;
    const Marker marker = ReadMarker(line, &at);
    if (marker == Marker::Unreadable) continue;

    const qsizetype hostsEnd = SkipWord(line, at);
    const QByteArrayView hosts = line.sliced(at, hostsEnd - at);
    if (!(hosts.startsWith('|') ? MatchHashedName(host, hosts) : MatchPatternList(host, hosts))) continue;

    const qsizetype typeAt = SkipBlanks(line, hostsEnd);
    const qsizetype typeEnd = SkipWord(line, typeAt);
    const qsizetype keyAt = SkipBlanks(line, typeEnd);
    const qsizetype keyEnd = SkipWord(line, keyAt);
    if (typeAt == typeEnd || keyAt == keyEnd || line[typeAt] == '#') continue;
    const QByteArray blob = ReadKey(line.sliced(typeAt, typeEnd - typeAt), line.sliced(keyAt, keyEnd - keyAt));
    if (blob.isEmpty()) continue;

    switch (marker) {
      case Marker::Revoked:
        if (blob == keyBlob) return KnownHostStatus::Revoked;
        break;
      case Marker::CertAuthority: certified = true; break;
      case Marker::None: (blob == keyBlob ? sameKey : otherKey) = true; break;
      case Marker::Unreadable: break;
    }
  }
  if (sameKey) return KnownHostStatus::Known;
  if (otherKey) return KnownHostStatus::Changed;
  if (certified) return KnownHostStatus::Certified;
  return KnownHostStatus::New;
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
  const QByteArray blob(key, static_cast<qsizetype>(keyLength));
  QByteArray text;
  if (!ReadFile(knownHostsFile, &text, &result.message)) return result;

  // The name carries the port, so only entries for exactly this host and
  // port count: a port-22 entry says nothing of a server on another port.
  const QString name = KnownHostName(host, port);
  // text: %1 the host's name, %2 the key's fingerprint, %3 the file.
  const auto refuse = [&](HostKeyCheck::Outcome outcome, const QString& text) {
    result.outcome = outcome;
    result.message = text.arg(name, Fingerprint(blob), knownHostsFile);
    return result;
  };
  switch (LookUpHostKey(text, name, blob)) {
    case KnownHostStatus::Known: result.outcome = HostKeyCheck::Outcome::Known; return result;
    case KnownHostStatus::Changed:
      return refuse(HostKeyCheck::Outcome::Changed,
                    QStringLiteral("The server's host key changed: %1 now presents the key %2, which differs from "
                                   "the one recorded in %3. Connection refused; if the server's key was changed on "
                                   "purpose, remove its line from that file."));
    case KnownHostStatus::Revoked:
      return refuse(HostKeyCheck::Outcome::Revoked,
                    QStringLiteral("The host key %2 of %1 is marked as revoked in %3. Connection refused."));
    case KnownHostStatus::Certified:
      return refuse(HostKeyCheck::Outcome::Failed,
                    QStringLiteral("The host key %2 of %1 cannot be checked: %3 accepts for this host only keys "
                                   "signed by a certificate authority, and host certificates are not supported. "
                                   "Connection refused."));
    case KnownHostStatus::New: break;
  }

  result.outcome = HostKeyCheck::Outcome::Added;
  const QList<QByteArray> fields = BlobFields(blob);
  const QByteArray type = fields.isEmpty() ? QByteArray() : fields[0];
  if (type.isEmpty()) {
    result.message = QStringLiteral("Cannot record the host key of %1: the key names no type").arg(name);
    return result;
  }
  AppendLine(knownHostsFile, name.toUtf8() + ' ' + type + ' ' + blob.toBase64() + '\n', &result.message);
  return result;
}

}  // namespace platform
