// Reading an OpenSSH known_hosts file for one host and the key it presents.
// Every decision is checked against OpenSSH's own tools: host patterns
// against ssh-keygen -F, and whole files against the ssh client itself,
// connecting with strict host key checking to a real sshd that has an
// Ed25519, an ECDSA and an RSA host key.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>

#include "platform/sftp_client.h"
#include "platform/ssh_known_hosts.h"
#include "platform/ssh_public_key.h"
#include "support/arquivos.h"
#include "support/sshd_server.h"

namespace platform {
// Readable names in the failure messages.
void PrintTo(KnownHostStatus status, std::ostream* out) {
  static const char* const names[] = {"New", "Known", "Changed", "Revoked", "Certified"};
  *out << names[int(status)];
}
}  // namespace platform

namespace {

using platform::KnownHostStatus;
using platform::LookUpHostKey;
using platform::SshPublicKey;

QByteArray SshString(const QByteArray& bytes) {
  const quint32 n = static_cast<quint32>(bytes.size());
  QByteArray out;
  out += char(n >> 24);
  out += char(n >> 16);
  out += char(n >> 8);
  out += char(n);
  return out + bytes;
}

// A key in SSH wire format: its type name, then its fields.
QByteArray Blob(const QByteArray& type, std::initializer_list<QByteArray> fields) {
  QByteArray blob = SshString(type);
  for (const QByteArray& f : fields) blob += SshString(f);
  return blob;
}

// The fields of a blob (type name first).
QList<QByteArray> Fields(const QByteArray& blob) {
  QList<QByteArray> fields;
  qsizetype at = 0;
  while (blob.size() - at >= 4) {
    const quint32 n = (quint32(quint8(blob[at])) << 24) | (quint32(quint8(blob[at + 1])) << 16) |
                      (quint32(quint8(blob[at + 2])) << 8) | quint32(quint8(blob[at + 3]));
    fields.append(blob.mid(at + 4, qsizetype(n)));
    at += 4 + qsizetype(n);
  }
  return fields;
}

QByteArray Ed25519(char fill) { return Blob("ssh-ed25519", {QByteArray(32, fill)}); }

// "<type> <base64>" as a known_hosts line writes a key.
QByteArray KeyText(const QByteArray& blob) { return Fields(blob).value(0) + ' ' + blob.toBase64(); }
// The blob of a "<type> <base64>" text.
QByteArray BlobOf(const QByteArray& keyText) { return QByteArray::fromBase64(keyText.split(' ').value(1)); }

SshPublicKey Key(const QByteArray& blob) {
  const std::optional<SshPublicKey> key = platform::ParseKeyBlob(blob);
  EXPECT_TRUE(key.has_value()) << blob.toBase64().toStdString();
  return key.value_or(SshPublicKey{});
}

QByteArray Line(const QByteArray& hosts, const QByteArray& keyText) { return hosts + ' ' + keyText + '\n'; }

// Runs ssh-keygen on a known_hosts file in a temporary folder.
class SshKeygen {
 public:
  bool Write(const QByteArray& text) {
    QFile f(Path());
    return dir_.isValid() && f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
  }
  QByteArray Read() const {
    QFile f(Path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Exit code of ssh-keygen with these arguments and -f the file; -1 when
  // it could not run.
  int Run(const QStringList& arguments) const {
    QProcess p;
    p.start(QStringLiteral("ssh-keygen"), arguments + QStringList{QStringLiteral("-f"), Path()});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
  }
  // The name as ssh-keygen -H hashes it: "|1|salt|hash".
  QByteArray Hashed(const QString& name) {
    if (!Write(name.toUtf8() + ' ' + KeyText(Ed25519('\x11')) + '\n') || Run({QStringLiteral("-H")}) != 0) {
      return "<no hash>";
    }
    return Read().split(' ').value(0);
  }

 private:
  QString Path() const { return dir_.filePath(QStringLiteral("known_hosts")); }
  QTemporaryDir dir_;
};

TEST(KnownHosts, HostPatternsMatchAsOpenSshMatchesThem) {
  // For each host field, the line holding the host's key is the host's line
  // exactly when ssh-keygen -F finds the host in the file.
  const QString name = platform::KnownHostName(QStringLiteral("Kvn.Example.NET"), 2222);
  const QByteArray key = Ed25519('\x11');
  const QByteArray fields[] = {
      "[kvn.example.net]:2222",
      "kvn.example.net",
      "[kvn.example.net]:222",
      "[kvn.example.net]:22222",
      "[KVN.EXAMPLE.NET]:2222",
      "*",
      "*:2222",
      "[*]:2222",
      "[*.example.net]:*",
      "[*.example.net]:2*2",
      "[*.example.net]:*3",
      "[kvn?example?net]:2222",
      "[kvn.example.net]:????",
      "[kvn.example.net]:???",
      "**[kvn*.*.**]*:*",
      "[kvn.*.net]:2222",
      "[k*n*x*e*]:2222",
      "[k*n*x*q*]:2222",
      "a,[kvn.example.net]:2222",
      "[kvn.example.net]:2222,b",
      ",[kvn.example.net]:2222,",
      "!a,*",
      "!*,[kvn.example.net]:2222",
      "[kvn.example.net]:2222,!*example*",
      "!b",
      "!",
      ",,",
      "![kvn.example.net]:2223,[*.example.net]:*",
  };
  SshKeygen keygen;
  int matched = 0;
  for (const QByteArray& hosts : fields) {
    SCOPED_TRACE(hosts.toStdString());
    const QByteArray text = Line(hosts, KeyText(key));
    ASSERT_TRUE(keygen.Write(text));
    const int found = keygen.Run({QStringLiteral("-F"), name});
    ASSERT_TRUE(found == 0 || found == 1) << "ssh-keygen -F answered " << found;
    EXPECT_EQ(LookUpHostKey(text, name, Key(key)) == KnownHostStatus::Known, found == 0);
    if (found == 0) ++matched;
  }
  // The table holds fields of both kinds.
  EXPECT_GT(matched, 3);
  EXPECT_LT(matched, int(std::size(fields)) - 3);
}

TEST(KnownHosts, AlgorithmsOfTheRecordedKeyTypesComeFirst) {
  const QString name = QStringLiteral("[kvn.example.net]:2222");
  const QList<QByteArray> supported = {
      "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp256-cert-v01@openssh.com",
      "ssh-ed25519",         "ssh-rsa",             "unknown-algorithm@example.net"};
  const QByteArray ed = KeyText(Ed25519('\x11'));
  const QByteArray otherEd = KeyText(Ed25519('\x22'));
  struct Case {
    const char* what;
    QByteArray text;
    QList<QByteArray> preferred;  // empty: the default order stands
  };
  const Case cases[] = {
      {"nothing recorded", "", {}},
      {"another host recorded", Line("other.example.net", ed), {}},
      {"Ed25519 recorded",
       Line(name.toUtf8(), ed),
       {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp256-cert-v01@openssh.com",
        "ssh-rsa", "unknown-algorithm@example.net"}},
      {"Ed25519 recorded through a pattern",
       Line("[*.example.net]:*", ed),
       {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp256-cert-v01@openssh.com",
        "ssh-rsa", "unknown-algorithm@example.net"}},
      {"Ed25519 only revoked", "@revoked * " + ed + '\n', {}},
      {"Ed25519 only as a certificate authority", "@cert-authority * " + ed + '\n', {}},
      {"the recorded Ed25519 key is revoked", Line(name.toUtf8(), ed) + "@revoked * " + ed + '\n', {}},
      {"another Ed25519 key revoked",
       Line(name.toUtf8(), ed) + "@revoked * " + otherEd + '\n',
       {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp256-cert-v01@openssh.com",
        "ssh-rsa", "unknown-algorithm@example.net"}},
      {"a line that cannot be read", name.toUtf8() + " ssh-ed25519 AAAA\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::PreferredHostKeyAlgorithms(c.text, name, supported), c.preferred);
  }
}

// What OpenSSH's client said of a host key.
enum class Said { Known, New, Changed, Revoked, Other };

const char* Text(Said said);
void PrintTo(Said said, std::ostream* out) { *out << Text(said); }

const char* Text(Said said) {
  switch (said) {
    case Said::Known: return "known";
    case Said::New: return "new";
    case Said::Changed: return "changed";
    case Said::Revoked: return "revoked";
    case Said::Other: return "something else";
  }
  return "";
}

// With strict checking, OpenSSH refuses a new host as well; it has no answer
// of its own for a host that only certificate authorities name (it reads as
// new to it), where Korvina refuses.
Said AsOpenSshSays(KnownHostStatus status) {
  switch (status) {
    case KnownHostStatus::Known: return Said::Known;
    case KnownHostStatus::New:
    case KnownHostStatus::Certified: return Said::New;
    case KnownHostStatus::Changed: return Said::Changed;
    case KnownHostStatus::Revoked: return Said::Revoked;
  }
  return Said::Other;
}

// A real sshd with three host keys, other keys of each type, a DSA key, a
// certificate authority and a host certificate of the server's Ed25519 key.
class KnownHostsAsOpenSsh : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<testsupport::SshdServer>(
        QStringList{}, QStringList{QStringLiteral("ed25519"), QStringLiteral("ecdsa"), QStringLiteral("rsa")});
    if (!server_->Start()) {
      setupError_ = server_->Error();
      server_.reset();
      return;
    }
    keys_ = std::make_unique<QTemporaryDir>();
    for (const char* type : {"ed25519", "ecdsa", "rsa", "dsa"}) {
      if (!NewKey(QLatin1String(type), keys_->filePath(QStringLiteral("other_") + QLatin1String(type)))) return;
    }
    const QString ca = keys_->filePath(QStringLiteral("ca"));
    const QString hostKey = keys_->filePath(QStringLiteral("host.pub"));
    if (!NewKey(QStringLiteral("ed25519"), ca) ||
        !testsupport::Grava(hostKey, server_->HostKey().toUtf8() + '\n') ||
        !Keygen({QStringLiteral("-s"), ca, QStringLiteral("-h"), QStringLiteral("-I"), QStringLiteral("korvina-test"),
                 QStringLiteral("-n"), QStringLiteral("127.0.0.1"), hostKey})) {
      return;
    }
  }
  static void TearDownTestSuite() {
    server_.reset();
    keys_.reset();
  }
  void SetUp() override {
    // Without the server these tables would check nothing: a failure, never a skip.
    ASSERT_NE(server_, nullptr) << setupError_.toStdString();
    ASSERT_TRUE(setupError_.isEmpty()) << setupError_.toStdString();
  }

  static bool NewKey(const QString& type, const QString& file) {
    return Keygen({QStringLiteral("-t"), type, QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                   QStringLiteral("korvina-test"), QStringLiteral("-f"), file});
  }
  static bool Keygen(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("ssh-keygen"), QStringList{QStringLiteral("-q")} + arguments);
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
    setupError_ = QStringLiteral("ssh-keygen %1 failed: %2")
                      .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAllStandardError()));
    return false;
  }
  // "type base64" of a public key file made in the suite's folder.
  static QByteArray KeyFile(const QString& name) {
    return testsupport::Le(keys_->filePath(name)).trimmed().split(' ').mid(0, 2).join(' ');
  }

  QByteArray Port() const { return QByteArray::number(server_->Port()); }
  // The server as known_hosts names it.
  QByteArray Host() const { return "[127.0.0.1]:" + Port(); }
  QString Name() const { return QString::fromUtf8(Host()); }
  static QByteArray ServerKey(const char* type) { return server_->HostKey(QLatin1String(type)).toUtf8(); }
  static QByteArray OtherKey(const char* type) { return KeyFile(QStringLiteral("other_%1.pub").arg(type)); }
  static QByteArray CaKey() { return KeyFile(QStringLiteral("ca.pub")); }
  static QByteArray Certificate() { return KeyFile(QStringLiteral("host-cert.pub")); }

  // What Korvina decides when the server presents its key of that type.
  KnownHostStatus Korvina(const QByteArray& text, const char* type) const {
    const std::optional<SshPublicKey> key = platform::ReadKeyText(ServerKey(type));
    EXPECT_TRUE(key.has_value());
    return LookUpHostKey(text, Name(), key.value_or(SshPublicKey{}));
  }

  // What OpenSSH's client decides with this known_hosts text, asking the
  // server for its key of that type (none: its own choice of type).
  Said OpenSsh(const QByteArray& text, const char* type, QString* output = nullptr) const {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("known_hosts"));
    if (!testsupport::Grava(file, text)) return Said::Other;
    QStringList arguments{QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                          QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                          QStringLiteral("StrictHostKeyChecking=yes"), QStringLiteral("-o"),
                          QStringLiteral("UserKnownHostsFile=") + file, QStringLiteral("-o"),
                          QStringLiteral("GlobalKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                          QStringLiteral("CheckHostIP=no"), QStringLiteral("-o"), QStringLiteral("UpdateHostKeys=no"),
                          QStringLiteral("-o"), QStringLiteral("ConnectTimeout=30"), QStringLiteral("-p"),
                          QString::number(server_->Port())};
    if (type) {
      const QString algorithm = QLatin1String(type) == QLatin1String("rsa")
                                    ? QStringLiteral("rsa-sha2-512")
                                    : QString::fromUtf8(ServerKey(type).split(' ').value(0));
      arguments << QStringLiteral("-o") << QStringLiteral("HostKeyAlgorithms=") + algorithm;
    }
    arguments << QStringLiteral("kvnftp@127.0.0.1") << QStringLiteral("true");
    QProcess ssh;
    ssh.setProcessChannelMode(QProcess::MergedChannels);
    ssh.start(QStringLiteral("ssh"), arguments);
    ssh.closeWriteChannel();
    if (!ssh.waitForFinished(60000)) return Said::Other;
    const QString said = QString::fromLocal8Bit(ssh.readAll());
    if (output) *output = said;
    // Past the host key, the login is refused: there is no password in batch mode.
    if (said.contains(QStringLiteral("Permission denied"))) return Said::Known;
    if (said.contains(QStringLiteral("REMOTE HOST IDENTIFICATION HAS CHANGED"))) return Said::Changed;
    if (said.contains(QStringLiteral("REVOKED HOST KEY"))) return Said::Revoked;
    if (said.contains(QStringLiteral("host key is known for"))) return Said::New;
    return Said::Other;
  }

  // Korvina decides `expected`, and OpenSSH's client agrees.
  void Decides(const QByteArray& text, const char* type, KnownHostStatus expected) const {
    EXPECT_EQ(Korvina(text, type), expected) << text.toStdString();
    QString output;
    const Said said = OpenSsh(text, type, &output);
    EXPECT_EQ(said, AsOpenSshSays(expected))
        << "OpenSSH's client said " << Text(said) << ":\n"
        << output.toStdString() << "\nof\n"
        << text.toStdString();
  }

  static std::unique_ptr<testsupport::SshdServer> server_;
  static std::unique_ptr<QTemporaryDir> keys_;
  static QString setupError_;
};

std::unique_ptr<testsupport::SshdServer> KnownHostsAsOpenSsh::server_;
std::unique_ptr<QTemporaryDir> KnownHostsAsOpenSsh::keys_;
QString KnownHostsAsOpenSsh::setupError_;

// The blob with the given fields changed.
QByteArray WithFields(const QByteArray& keyText, const std::function<void(QList<QByteArray>&)>& change) {
  QList<QByteArray> fields = Fields(BlobOf(keyText));
  change(fields);
  QByteArray blob;
  for (const QByteArray& f : fields) blob += SshString(f);
  return blob;
}

TEST_F(KnownHostsAsOpenSsh, DecidesForTheHostAndItsKey) {
  const QByteArray h = Host();
  const QByteArray p = Port();
  const QByteArray k = ServerKey("ed25519");
  const QByteArray o = OtherKey("ed25519");
  const QByteArray hostLine = Line(h, k);
  SshKeygen keygen;
  const QByteArray hashed = keygen.Hashed(Name());
  const QByteArray hashedOtherHost = keygen.Hashed(QStringLiteral("[127.0.0.1]:") + QString::number(p.toInt() + 1));
  ASSERT_TRUE(hashed.startsWith("|1|")) << hashed.toStdString();

  // The server's RSA key with a zero byte in front of its exponent and its
  // modulus: the same numbers, other bytes.
  const QByteArray rsa = ServerKey("rsa");
  const QByteArray rsaPadded = "ssh-rsa " + WithFields(rsa, [](QList<QByteArray>& f) {
                                              f[1].prepend('\0');
                                              f[2].prepend('\0');
                                            }).toBase64();
  const QByteArray ed = k.split(' ').value(1);
  const auto blobText = [](const QByteArray& blob) { return "ssh-ed25519 " + blob.toBase64(); };
  const QByteArray shortName = blobText(WithFields(k, [](QList<QByteArray>& f) { f[0] = "ED25519"; }));
  const QByteArray nulEnded = blobText(WithFields(k, [](QList<QByteArray>& f) { f[0] += '\0'; }));

  struct Case {
    const char* what;
    const char* type;  // of the key the server presents
    QByteArray text;
    KnownHostStatus status;
  };
  const Case cases[] = {
      {"empty file", "ed25519", "", KnownHostStatus::New},
      {"the host with its key", "ed25519", hostLine, KnownHostStatus::Known},
      {"the host with another key", "ed25519", Line(h, o), KnownHostStatus::Changed},
      {"the host with its key of another type", "ed25519", Line(h, ServerKey("ecdsa")), KnownHostStatus::Changed},
      {"the host with two keys, one of them its own", "ed25519", Line(h, o) + hostLine, KnownHostStatus::Known},
      {"another host", "ed25519", Line("other.example.net", o), KnownHostStatus::New},
      {"the same host on port 22", "ed25519", Line("127.0.0.1", o), KnownHostStatus::New},
      {"the same host on another port", "ed25519", Line("[127.0.0.1]:" + QByteArray::number(p.toInt() + 1), o),
       KnownHostStatus::New},
      {"'*' with another key", "ed25519", Line("[127.0.0.*]:" + p, o), KnownHostStatus::Changed},
      {"'*' for any host", "ed25519", Line("*", k), KnownHostStatus::Known},
      {"'?' with the key", "ed25519", Line("[127.0.0.?]:" + p, k), KnownHostStatus::Known},
      {"'?' is one character", "ed25519", Line("[127.0.0.1?]:" + p, o), KnownHostStatus::New},
      {"comma list", "ed25519", Line("other.example.net," + h + ",10.0.0.1", k), KnownHostStatus::Known},
      {"negated pattern first", "ed25519", Line("!" + h + ",[127.0.0.*]:*", o), KnownHostStatus::New},
      {"negated pattern last", "ed25519", Line("[*]:" + p + ",!*127*", o), KnownHostStatus::New},
      {"negation of another host", "ed25519", Line("!other.example.net,[*]:" + p, o), KnownHostStatus::Changed},
      {"negation alone", "ed25519", Line("!other.example.net", o), KnownHostStatus::New},
      {"hashed name with the key", "ed25519", Line(hashed, k), KnownHostStatus::Known},
      {"hashed name with another key", "ed25519", Line(hashed, o), KnownHostStatus::Changed},
      {"hashed name of another host", "ed25519", Line(hashedOtherHost, o), KnownHostStatus::New},
      {"revoked key", "ed25519", "@revoked " + hostLine + hostLine, KnownHostStatus::Revoked},
      {"revoked key after the accepting line", "ed25519", hostLine + "@revoked * " + k + "\n",
       KnownHostStatus::Revoked},
      {"revoked key under a hashed name", "ed25519", "@revoked " + Line(hashed, k) + hostLine,
       KnownHostStatus::Revoked},
      {"revoked key of other hosts", "ed25519", "@revoked " + Line("other.example.net", k) + hostLine,
       KnownHostStatus::Known},
      {"another key revoked", "ed25519", "@revoked * " + o + "\n" + hostLine, KnownHostStatus::Known},
      {"revoked key without a plain line", "ed25519", "@revoked * " + k + "\n", KnownHostStatus::Revoked},
      // A marker ends at the line's first space, and at a tab only when the
      // line holds no space: with a tab after it and a space further on, it
      // is no marker, and the line is skipped.
      {"marker ended by a tab, a space further on", "ed25519", "@revoked\t" + hostLine + hostLine,
       KnownHostStatus::Known},
      {"marker in a line of tabs only", "ed25519",
       "@revoked\t" + h + "\tssh-ed25519\t" + ed + "\n" + hostLine, KnownHostStatus::Revoked},
      {"certificate authority only", "ed25519", "@cert-authority [127.0.0.*]:* " + CaKey() + "\n",
       KnownHostStatus::Certified},
      {"certificate authority and the key", "ed25519", "@cert-authority * " + CaKey() + "\n" + hostLine,
       KnownHostStatus::Known},
      {"certificate authority and another key", "ed25519", "@cert-authority * " + CaKey() + "\n" + Line(h, o),
       KnownHostStatus::Changed},
      {"certificate authority holding the key itself", "ed25519", "@cert-authority * " + k + "\n",
       KnownHostStatus::Certified},
      {"certificate authority of other hosts", "ed25519", "@cert-authority other.example.net " + CaKey() + "\n",
       KnownHostStatus::New},
      {"the host's certificate on a plain line", "ed25519", Line(h, Certificate()), KnownHostStatus::Changed},
      {"the host's certificate revoked", "ed25519", "@revoked " + Line(h, Certificate()) + hostLine,
       KnownHostStatus::Revoked},
      {"a DSA key of the host", "ed25519", Line(h, OtherKey("dsa")), KnownHostStatus::Changed},
      {"comments, blank lines, blanks, CRLF and a comment after the key", "ed25519",
       "# a comment\r\n\r\n   \t\n  \t" + h + "\t \t" + k + " root@server\r\n", KnownHostStatus::Known},
      {"a line that is a comment", "ed25519", "#" + hostLine, KnownHostStatus::New},
      {"no final newline", "ed25519", hostLine.chopped(1), KnownHostStatus::Known},
      // Whitespace other than spaces and tabs inside or after the base64.
      {"CR between the key and its comment", "ed25519", h + ' ' + k + "\r comment\n", KnownHostStatus::Known},
      {"FF between the key and its comment", "ed25519", h + ' ' + k + "\f comment\n", KnownHostStatus::Known},
      {"VT between the key and its comment", "ed25519", h + ' ' + k + "\v comment\n", KnownHostStatus::Known},
      {"revoked key followed by CR and a comment", "ed25519", "@revoked " + h + ' ' + k + "\r comment\n" + hostLine,
       KnownHostStatus::Revoked},
      {"another key followed by FF and a comment", "ed25519", h + ' ' + o + "\f comment\n",
       KnownHostStatus::Changed},
      {"CR inside the base64", "ed25519", h + " ssh-ed25519 " + ed.left(20) + '\r' + ed.mid(20) + '\n',
       KnownHostStatus::Known},
      {"FF glued to the comment", "ed25519", h + ' ' + k + "\fcomment\n", KnownHostStatus::New},
      {"NUL after the key", "ed25519", h + ' ' + k + QByteArray("\0garbage\n", 9), KnownHostStatus::Known},
      {"NUL ending the host field", "ed25519", h + QByteArray("\0 ", 2) + k + '\n', KnownHostStatus::Known},
      {"NUL inside the host field", "ed25519", "[127.0.0.1" + QByteArray("\0]:", 3) + p + ' ' + k + '\n',
       KnownHostStatus::New},
      // Keys are compared as keys.
      {"RSA key", "rsa", Line(h, rsa), KnownHostStatus::Known},
      {"RSA key under an RSA signature name", "rsa", h + " rsa-sha2-512 " + rsa.split(' ').value(1) + '\n',
       KnownHostStatus::Known},
      {"RSA key written with leading zero bytes", "rsa", Line(h, rsaPadded), KnownHostStatus::Known},
      {"revoked RSA key written with leading zero bytes", "rsa", "@revoked " + Line(h, rsaPadded) + Line(h, rsa),
       KnownHostStatus::Revoked},
      {"another RSA key", "rsa", Line(h, OtherKey("rsa")), KnownHostStatus::Changed},
      {"ECDSA key", "ecdsa", Line(h, ServerKey("ecdsa")), KnownHostStatus::Known},
      {"another ECDSA key", "ecdsa", Line(h, OtherKey("ecdsa")), KnownHostStatus::Changed},
      {"ECDSA key with its padding after a CR", "ecdsa",
       h + ' ' + ServerKey("ecdsa").chopped(1) + "\r=\n", KnownHostStatus::Known},
      {"key type in the blob by its short name", "ed25519", Line(h, shortName), KnownHostStatus::Known},
      {"key type in the blob ended by a NUL", "ed25519", Line(h, nulEnded), KnownHostStatus::Known},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decides(c.text, c.type, c.status);
  }
}

TEST_F(KnownHostsAsOpenSsh, LinesThatCannotBeReadAreSkipped) {
  // Each line names the host but cannot be read: alone it leaves the host
  // new; before the host's own line it leaves the host known; before a line
  // with another key it leaves the key changed.
  const QByteArray h = Host();
  const QByteArray k = ServerKey("ed25519");
  const QByteArray key = k.split(' ').value(1);
  const QByteArray ecdsa = ServerKey("ecdsa");
  const QByteArray ecdsaBase64 = ecdsa.split(' ').value(1);
  ASSERT_TRUE(ecdsaBase64.endsWith('=') && !ecdsaBase64.endsWith("==")) << ecdsa.toStdString();
  // The last character before the padding, one bit off: bits past the last
  // whole byte that are not zero.
  QByteArray slop = ecdsaBase64;
  slop[slop.size() - 2] = slop[slop.size() - 2] == 'A' ? 'B' : 'A';
  const QByteArray offCurve = WithFields(ecdsa, [](QList<QByteArray>& f) { f[2][f[2].size() - 1] ^= 1; });
  const QByteArray wrongCurve = WithFields(ecdsa, [](QList<QByteArray>& f) { f[1] = "nistp384"; });
  // An RSA key whose modulus has 512 bits.
  const QByteArray shortRsa = Blob("ssh-rsa", {QByteArray("\x01\x00\x01", 3), QByteArray(1, '\x7f') + QByteArray(63, '\x35')});
  const QByteArray unreadable[] = {
      h,                                                              // no key
      h + ' ',                                                        // no key
      h + " ssh-ed25519",                                             // no base64
      h + " # ssh-ed25519 " + key,                                    // a comment in place of the key
      h + " ssh-ed25519 !!not-base64!!",                              // base64 that does not decode
      h + " ssh-ed25519 " + key.left(20),                             // base64 cut short
      h + " ssh-rsa " + key,                                          // a key of another type than named
      h + " ssh-ed25519 " + Blob("ssh-ed25519", {QByteArray(31, 'x')}).toBase64(),  // 31 bytes
      h + " ssh-ed25519 " + (BlobOf(k) + 'x').toBase64(),             // a byte after the key
      h + " ecdsa-sha2-nistp256 " + wrongCurve.toBase64(),            // the curve named differs
      h + " ecdsa-sha2-nistp256 " + offCurve.toBase64(),              // not a point of the curve
      h + " ecdsa-sha2-nistp256 " + ecdsaBase64.chopped(1),           // padding missing
      h + " ecdsa-sha2-nistp256 " + slop,                             // bits past the last byte
      h + " ssh-rsa " + shortRsa.toBase64(),                          // modulus below 1024 bits
      h + " ssh-future@example.net " + Blob("ssh-future@example.net", {QByteArray(40, '\x33')}).toBase64(),
      h + " 1024 35 1234567",                                         // the old SSH-1 form
      h + ' ' + k + "\fcomment",                                      // the comment glued to the base64
      "@revoke " + h + ' ' + k,                                       // unknown marker
      "@revoked @revoked " + h + ' ' + k,                             // two markers
      "@revoked\t" + h + ' ' + k,                                     // a marker ended by a tab, a space further on
      "@cert-authority",                                              // a marker and nothing else
      "|1|c2FsdA==|aGFzaA== " + k,                                    // salt of the wrong length
      "|1|!!!!|aGFzaA== " + k,                                        // salt that does not decode
      "|2|" + QByteArray(28, 'A') + "|aGFzaA== " + k,                 // unknown hash kind
      "|1|" + QByteArray(28, 'A') + ' ' + k,                          // no hash
  };
  for (const QByteArray& line : unreadable) {
    SCOPED_TRACE(line.toStdString());
    Decides(line + '\n', "ed25519", KnownHostStatus::New);
    Decides(line + '\n' + Line(h, k), "ed25519", KnownHostStatus::Known);
    Decides(line + '\n' + Line(h, OtherKey("ed25519")), "ed25519", KnownHostStatus::Changed);
  }
}

TEST_F(KnownHostsAsOpenSsh, TheServerShowsTheKeyTypeThatKnownHostsRecords) {
  // The server has an Ed25519 and an ECDSA key; known_hosts, as OpenSSH's
  // client may have written it, records one or both. The connection asks
  // for a recorded type first, so the recorded key is the one checked.
  const QByteArray h = Host();
  const QByteArray ed = ServerKey("ed25519");
  const QByteArray ecdsa = ServerKey("ecdsa");
  SshKeygen keygen;
  const QByteArray hashed = keygen.Hashed(Name());
  struct Case {
    const char* what;
    QByteArray text;
  };
  const Case cases[] = {
      {"Ed25519 recorded", Line(h, ed)},
      {"ECDSA recorded", Line(h, ecdsa)},
      {"both recorded", Line(h, ed) + Line(h, ecdsa)},
      {"Ed25519 recorded under a hashed name", Line(hashed, ed)},
      {"Ed25519 recorded through a pattern, beside another host's ECDSA key",
       Line("[127.0.0.*]:*", ed) + Line("other.example.net", OtherKey("ecdsa"))},
  };
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("known_hosts"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // OpenSSH's own client, left to choose, accepts the server.
    QString output;
    EXPECT_EQ(OpenSsh(c.text, nullptr, &output), Said::Known) << output.toStdString();

    ASSERT_TRUE(testsupport::Grava(file, c.text));
    platform::SshSettings settings{testsupport::SshdServer::Host(), server_->Port(), testsupport::SshdServer::User(),
                                   testsupport::SshdServer::Password(), file, 30};
    platform::SftpClient client;
    EXPECT_TRUE(client.Connect(settings)) << client.Error().toStdString();
    client.Disconnect();
    EXPECT_EQ(testsupport::Le(file), c.text);
  }

  // With nothing recorded the library's own order stands, and the key it
  // got is learnt.
  ASSERT_TRUE(QFile::remove(file));
  platform::SshSettings settings{testsupport::SshdServer::Host(), server_->Port(), testsupport::SshdServer::User(),
                                 testsupport::SshdServer::Password(), file, 30};
  platform::SftpClient client;
  EXPECT_TRUE(client.Connect(settings)) << client.Error().toStdString();
  const QByteArray learnt = testsupport::Le(file);
  EXPECT_TRUE(learnt == Line(h, ed) || learnt == Line(h, ecdsa)) << learnt.toStdString();
}

}  // namespace
