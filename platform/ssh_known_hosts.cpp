#include "platform/ssh_known_hosts.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMessageAuthenticationCode>

#include <optional>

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

enum class Marker { None, CertAuthority, Revoked };

// The marker at the start of a line, moving *at past it and the blanks that
// follow. OpenSSH ends a marker at the first space of the rest of the line,
// or at its first tab when it holds no space, so "@revoked<TAB>host key"
// with a space further on is no marker it knows: such a line is skipped
// (false), as is one with an unknown marker or two markers.
bool ReadMarker(QByteArrayView line, qsizetype* at, Marker* marker) {
  *marker = Marker::None;
  while (*at < line.size() && line[*at] == '@') {
    if (*marker != Marker::None) return false;
    const QByteArrayView rest = line.sliced(*at);
    qsizetype end = rest.indexOf(' ');
    if (end < 0) end = rest.indexOf('\t');
    if (end <= 1 || end >= 32) return false;
    const QByteArrayView word = rest.first(end);
    if (word == QByteArrayView("@cert-authority")) {
      *marker = Marker::CertAuthority;
    } else if (word == QByteArrayView("@revoked")) {
      *marker = Marker::Revoked;
    } else {
      return false;
    }
    *at = SkipBlanks(line, *at + end);
  }
  return true;
}

struct Entry {
  Marker marker;
  SshPublicKey key;
};

// The text of a line up to its first NUL byte, as a C string reads it.
QByteArrayView UpToNul(QByteArrayView text) {
  const qsizetype nul = text.indexOf('\0');
  return nul >= 0 ? text.first(nul) : text;
}

// The readable lines of the text that name the host, in their order.
QList<Entry> EntriesFor(const QByteArray& knownHosts, const QString& name) {
  const QByteArray host = name.toUtf8();
  QList<Entry> entries;
  for (const QByteArrayView line : knownHosts.split('\n')) {
    // Up to the host field, a NUL byte ends the line; the field itself may
    // end at one, and the key is then read after it.
    const QByteArrayView head = UpToNul(line);
    qsizetype at = SkipBlanks(head, 0);
    if (at == head.size() || head[at] == '#') continue;
    Marker marker = Marker::None;
    if (!ReadMarker(head, &at, &marker)) continue;

    const qsizetype hostsEnd = SkipWord(head, at);
    const QByteArrayView hosts = head.sliced(at, hostsEnd - at);
    if (!(hosts.startsWith('|') ? MatchHashedName(host, hosts) : MatchPatternList(host, hosts))) continue;
    if (hostsEnd >= line.size()) continue;

    const QByteArrayView rest = UpToNul(line.sliced(hostsEnd + 1));
    const qsizetype keyAt = SkipBlanks(rest, 0);
    if (keyAt == rest.size() || rest[keyAt] == '#') continue;
    std::optional<SshPublicKey> key = ReadKeyText(rest.sliced(keyAt));
    if (!key) continue;
    entries.append({marker, std::move(*key)});
  }
  return entries;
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

KnownHostStatus LookUpHostKey(const QByteArray& knownHosts, const QString& name, const SshPublicKey& key) {
  const QList<Entry> entries = EntriesFor(knownHosts, name);
  KnownHostStatus status = KnownHostStatus::New;
  bool certified = false;
  for (const Entry& e : entries) {
    if (e.marker == Marker::CertAuthority) certified = true;
    if (e.marker != Marker::None || status == KnownHostStatus::Known) continue;
    status = SameKey(key, e.key) ? KnownHostStatus::Known : KnownHostStatus::Changed;
  }
  for (const Entry& e : entries) {
    if (e.marker == Marker::Revoked && SamePublicKey(key, e.key)) return KnownHostStatus::Revoked;
  }
  if (status == KnownHostStatus::New && certified) return KnownHostStatus::Certified;
  return status;
}

QList<QByteArray> PreferredHostKeyAlgorithms(const QByteArray& knownHosts, const QString& name,
                                             const QList<QByteArray>& supported) {
  const QList<Entry> entries = EntriesFor(knownHosts, name);
  // Whether a plain line records a key of the algorithm's type for the
  // host: the first such key counts, unless it is revoked.
  const auto recorded = [&](const SshKeyAlgorithm& algorithm) {
    for (const Entry& e : entries) {
      if (e.marker != Marker::None || e.key.certificate || e.key.kind != algorithm.kind) continue;
      if (algorithm.kind == SshPublicKey::Kind::Ecdsa && algorithm.curve != 0 && e.key.curve != algorithm.curve) {
        continue;
      }
      for (const Entry& r : entries) {
        if (r.marker == Marker::Revoked && SamePublicKey(e.key, r.key)) return false;
      }
      return true;
    }
    return false;
  };
  QList<QByteArray> first, last;
  for (const QByteArray& algorithmName : supported) {
    const std::optional<SshKeyAlgorithm> algorithm = KeyAlgorithm(algorithmName);
    (algorithm && recorded(*algorithm) ? first : last).append(algorithmName);
  }
  if (first.isEmpty()) return {};
  return first + last;
}

bool ReadKnownHosts(const QString& path, QByteArray* text, QString* error) {
  text->clear();
  QFile file(path);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Cannot read the known hosts file %1: %2").arg(path, file.errorString());
    return false;
  }
  *text = file.readAll();
  return true;
}

HostKeyCheck CheckHostKey(LIBSSH2_SESSION* session, const QString& knownHostsFile, const QByteArray& text,
                          const QString& host, int port) {
  HostKeyCheck result;
  size_t keyLength = 0;
  int keyType = 0;
  const char* presented = libssh2_session_hostkey(session, &keyLength, &keyType);
  if (!presented || keyLength == 0) {
    result.message = QStringLiteral("The server sent no host key");
    return result;
  }
  const std::optional<SshPublicKey> parsed = ParseKeyBlob(QByteArrayView(presented, qsizetype(keyLength)));
  if (!parsed) {
    result.message = QStringLiteral("The host key of %1 cannot be read").arg(KnownHostName(host, port));
    return result;
  }
  // No certificate authority is trusted here: a host certificate stands for
  // the key it certifies, which is checked like any other.
  const SshPublicKey key = parsed->Plain();

  // The name carries the port, so only entries for exactly this host and
  // port count: a port-22 entry says nothing of a server on another port.
  const QString name = KnownHostName(host, port);
  // text: %1 the host's name, %2 the key's fingerprint, %3 the file.
  const auto refuse = [&](HostKeyCheck::Outcome outcome, const QString& text) {
    result.outcome = outcome;
    result.message = text.arg(name, Fingerprint(key.plainBlob), knownHostsFile);
    return result;
  };
  switch (LookUpHostKey(text, name, key)) {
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
  AppendLine(knownHostsFile, name.toUtf8() + ' ' + key.TypeName() + ' ' + key.plainBlob.toBase64() + '\n',
             &result.message);
  return result;
}

}  // namespace platform
