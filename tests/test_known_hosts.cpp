// Reading an OpenSSH known_hosts text for one host and the key it presents,
// without a server. Hashed names and the reference answers for host patterns
// come from OpenSSH's own ssh-keygen.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <initializer_list>
#include <iterator>

#include "platform/ssh_known_hosts.h"

namespace {

using platform::KnownHostStatus;
using platform::LookUpHostKey;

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

QByteArray Ed25519(char fill) { return Blob("ssh-ed25519", {QByteArray(32, fill)}); }

// "<type> <base64>" as a known_hosts line writes a key.
QByteArray KeyText(const QByteArray& blob) {
  const QByteArray type = blob.mid(4, qsizetype(quint8(blob[3])));
  return type + ' ' + blob.toBase64();
}

const QString kName = platform::KnownHostName(QStringLiteral("Kvn.Example.NET"), 2222);
const QByteArray kKey = Ed25519('\x11');    // what the server presents
const QByteArray kOther = Ed25519('\x22');  // another key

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
    if (!Write(name.toUtf8() + ' ' + KeyText(kKey) + '\n') || Run({QStringLiteral("-H")}) != 0) return "<no hash>";
    return Read().split(' ').value(0);
  }

 private:
  QString Path() const { return dir_.filePath(QStringLiteral("known_hosts")); }
  QTemporaryDir dir_;
};

QByteArray Line(const QByteArray& hosts, const QByteArray& key) { return hosts + ' ' + KeyText(key) + '\n'; }

TEST(KnownHosts, DecidesForTheHostAndItsKey) {
  SshKeygen keygen;
  const QByteArray hashed = keygen.Hashed(kName);
  const QByteArray hashedOtherHost = keygen.Hashed(QStringLiteral("[kvn.example.net]:2223"));
  ASSERT_TRUE(hashed.startsWith("|1|")) << hashed.toStdString();
  const QByteArray ecdsa = Blob("ecdsa-sha2-nistp256", {"nistp256", QByteArray(65, '\x04')});
  const QByteArray rsa = Blob("ssh-rsa", {QByteArray(1, '\x01'), QByteArray(1, '\x03')});
  const QByteArray future = Blob("ssh-future@example.net", {QByteArray(40, '\x33')});
  const QByteArray plain = Line("[kvn.example.net]:2222", kKey);

  struct Case {
    const char* what;
    QByteArray text;
    KnownHostStatus status;
  };
  const Case cases[] = {
      {"empty file", "", KnownHostStatus::New},
      {"the host with its key", plain, KnownHostStatus::Known},
      {"the host with another key", Line("[kvn.example.net]:2222", kOther), KnownHostStatus::Changed},
      {"the host with a key of another type", Line("[kvn.example.net]:2222", ecdsa), KnownHostStatus::Changed},
      {"the host with two keys, one of them its own", Line("[kvn.example.net]:2222", kOther) + plain,
       KnownHostStatus::Known},
      {"another host", Line("other.example.net", kOther), KnownHostStatus::New},
      {"the same host on port 22", Line("kvn.example.net", kOther), KnownHostStatus::New},
      {"the same host on another port", Line("[kvn.example.net]:2223", kOther), KnownHostStatus::New},
      {"upper-case pattern", Line("[KVN.Example.Net]:2222", kKey), KnownHostStatus::Known},
      {"'*' with another key", Line("[*.example.net]:2222", kOther), KnownHostStatus::Changed},
      {"'*' for any host", Line("*", kKey), KnownHostStatus::Known},
      {"'?' with the key", Line("[kvn.example.ne?]:2222", kKey), KnownHostStatus::Known},
      {"'?' is one character", Line("[kvn.example.net?]:2222", kOther), KnownHostStatus::New},
      {"comma list", Line("other.example.net,[kvn.example.net]:2222,10.0.0.1", kKey), KnownHostStatus::Known},
      {"negated pattern first", Line("![kvn.example.net]:2222,[*.example.net]:*", kOther), KnownHostStatus::New},
      {"negated pattern last", Line("[*]:2222,!*kvn*", kOther), KnownHostStatus::New},
      {"negation of another host", Line("!other.example.net,[*]:2222", kOther), KnownHostStatus::Changed},
      {"negation alone", Line("!other.example.net", kOther), KnownHostStatus::New},
      {"hashed name with the key", Line(hashed, kKey), KnownHostStatus::Known},
      {"hashed name with another key", Line(hashed, kOther), KnownHostStatus::Changed},
      {"hashed name of another host", Line(hashedOtherHost, kOther), KnownHostStatus::New},
      {"revoked key", "@revoked [kvn.example.net]:2222 " + KeyText(kKey) + "\n" + plain, KnownHostStatus::Revoked},
      {"revoked key after the accepting line", plain + "@revoked * " + KeyText(kKey) + "\n", KnownHostStatus::Revoked},
      {"revoked key under a hashed name", "@revoked\t" + hashed + " " + KeyText(kKey) + "\n" + plain,
       KnownHostStatus::Revoked},
      {"revoked key of other hosts", "@revoked other.example.net " + KeyText(kKey) + "\n" + plain,
       KnownHostStatus::Known},
      {"another key revoked", "@revoked * " + KeyText(kOther) + "\n" + plain, KnownHostStatus::Known},
      {"revoked key without a plain line", "@revoked * " + KeyText(kKey) + "\n", KnownHostStatus::Revoked},
      {"certificate authority only", "@cert-authority *.example.net,[*.example.net]:* " + KeyText(kOther) + "\n",
       KnownHostStatus::Certified},
      {"certificate authority and the key", "@cert-authority * " + KeyText(kOther) + "\n" + plain,
       KnownHostStatus::Known},
      {"certificate authority and another key",
       "@cert-authority * " + KeyText(kOther) + "\n" + Line("[kvn.example.net]:2222", kOther),
       KnownHostStatus::Changed},
      {"certificate authority holding the key itself", "@cert-authority * " + KeyText(kKey) + "\n",
       KnownHostStatus::Certified},
      {"certificate authority of other hosts", "@cert-authority other.example.net " + KeyText(kOther) + "\n",
       KnownHostStatus::New},
      {"comments, blank lines, blanks, CRLF and a comment after the key",
       "# a comment\r\n\r\n   \t\n  \t[kvn.example.net]:2222\t \t" + KeyText(kKey) + " root@server\r\n",
       KnownHostStatus::Known},
      {"a line that is a comment", "#" + plain, KnownHostStatus::New},
      {"no final newline", plain.chopped(1), KnownHostStatus::Known},
      {"RSA key under an RSA signature name", "[kvn.example.net]:2222 rsa-sha2-512 " + rsa.toBase64() + "\n",
       KnownHostStatus::Changed},
      {"a key of a type this program does not know", Line("[kvn.example.net]:2222", future), KnownHostStatus::Changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LookUpHostKey(c.text, kName, kKey), c.status) << c.text.toStdString();
  }
}

TEST(KnownHosts, LinesThatCannotBeReadAreSkipped) {
  // Each line names the host but cannot be read: alone it leaves the host
  // new; before the host's own line it leaves the host known; before a line
  // with another key it leaves the key changed.
  const QByteArray key = kKey.toBase64();
  const QByteArray unreadable[] = {
      "[kvn.example.net]:2222",                              // no key
      "[kvn.example.net]:2222 ",                             // no key
      "[kvn.example.net]:2222 ssh-ed25519",                  // no base64
      "[kvn.example.net]:2222 # ssh-ed25519 " + key,         // a comment in place of the key
      "[kvn.example.net]:2222 ssh-ed25519 !!not-base64!!",   // base64 that does not decode
      "[kvn.example.net]:2222 ssh-ed25519 " + key.left(20),  // base64 cut short
      "[kvn.example.net]:2222 ssh-rsa " + key,               // a key of another type than named
      "[kvn.example.net]:2222 ssh-ed25519 " + Blob("ssh-ed25519", {QByteArray(31, 'x')}).toBase64(),
      "[kvn.example.net]:2222 ecdsa-sha2-nistp256 " +
          Blob("ecdsa-sha2-nistp256", {"nistp384", QByteArray(65, 'x')}).toBase64(),
      "[kvn.example.net]:2222 1024 35 1234567",                       // the old SSH-1 form
      "@revoke [kvn.example.net]:2222 ssh-ed25519 " + key,            // unknown marker
      "@revoked @revoked [kvn.example.net]:2222 ssh-ed25519 " + key,  // two markers
      "@cert-authority",                                              // a marker and nothing else
      "|1|c2FsdA==|aGFzaA== ssh-ed25519 " + key,                      // salt of the wrong length
      "|1|!!!!|aGFzaA== ssh-ed25519 " + key,                          // salt that does not decode
      "|2|" + QByteArray(28, 'A') + "|aGFzaA== ssh-ed25519 " + key,   // unknown hash kind
      "|1|" + QByteArray(28, 'A') + " ssh-ed25519 " + key,            // no hash
  };
  for (const QByteArray& line : unreadable) {
    SCOPED_TRACE(line.toStdString());
    EXPECT_EQ(LookUpHostKey(line + '\n', kName, kKey), KnownHostStatus::New);
    EXPECT_EQ(LookUpHostKey(line + '\n' + Line("[kvn.example.net]:2222", kKey), kName, kKey), KnownHostStatus::Known);
    EXPECT_EQ(LookUpHostKey(line + '\n' + Line("[kvn.example.net]:2222", kOther), kName, kKey),
              KnownHostStatus::Changed);
  }
}

TEST(KnownHosts, HostPatternsMatchAsOpenSshMatchesThem) {
  // For each host field, the line holding the host's key is the host's line
  // exactly when ssh-keygen -F finds the host in the file.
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
    const QByteArray text = Line(hosts, kKey);
    ASSERT_TRUE(keygen.Write(text));
    const int found = keygen.Run({QStringLiteral("-F"), kName});
    ASSERT_TRUE(found == 0 || found == 1) << "ssh-keygen -F answered " << found;
    EXPECT_EQ(LookUpHostKey(text, kName, kKey) == KnownHostStatus::Known, found == 0);
    if (found == 0) ++matched;
  }
  // The table holds fields of both kinds.
  EXPECT_GT(matched, 3);
  EXPECT_LT(matched, int(std::size(fields)) - 3);
}

}  // namespace
