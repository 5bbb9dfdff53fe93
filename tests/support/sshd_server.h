#pragma once
// A real OpenSSH sshd on 127.0.0.1 for the tests: a free port, its own
// configuration and host keys (ed25519 unless told otherwise) in a
// temporary folder, password login
// of the system account kvnftp only, SFTP only (internal-sftp) chrooted into
// a folder below /srv that holds kvn/, the strategy folder of the file
// server. Needs root (sshd's chroot) and the kvnftp account made by
// scripts/install-deps. Stops sshd and removes its folders in the
// destructor.
//
// Or, given a session command, that program serves every session instead
// (e.g. a filter in front of OpenSSH's sftp-server), run by kvnftp through
// /bin/sh without chroot, starting in KvnDir(): remote paths are then this
// machine's own, and KvnDir() + "/<name>" names a served file. The program
// is copied into the server's folder first, so kvnftp can run it wherever
// the build lies. sshd runs every command through the account's shell, and
// kvnftp's is nologin: sshd then runs in a mount namespace of its own in
// which /etc/passwd gives kvnftp the shell /bin/sh; the machine's
// /etc/passwd stays as it is.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "support/loopback.h"

namespace testsupport {

class SshdServer {
 public:
  // sessionCommand: program and arguments; empty for internal-sftp.
  // keyTypes: the types of its host keys, as ssh-keygen -t names them
  // ("ed25519", "ecdsa", "rsa"), in the order sshd is given them.
  explicit SshdServer(QStringList sessionCommand = {}, QStringList keyTypes = {QStringLiteral("ed25519")});
  ~SshdServer();
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  // Makes the folders and the host key and starts sshd; answers once the
  // port accepts connections. False: Error() says why.
  bool Start();
  // Stops sshd, makes new host keys and starts again on the same port.
  bool RestartWithNewHostKey();
  // Stops the listening sshd and kills its session processes.
  void Stop();

  // The processes that serve connections (every descendant of the
  // listening sshd), as they are now.
  QList<qint64> SessionPids() const;
  // SIGSTOP / SIGCONT / SIGKILL to every session process: a server that
  // freezes mid-transfer, comes back, or dies. Answer how many processes got
  // the signal.
  int FreezeSessions();
  int ResumeSessions();
  int KillSessions();

  static QString Host() { return QStringLiteral("127.0.0.1"); }
  int Port() const { return port_; }
  static QString User() { return QStringLiteral("kvnftp"); }
  // The account's password, read from the project's korvina.ini ([sftp] senha).
  static QString Password();
  // A host key as known_hosts gives it, e.g. "ssh-ed25519 <base64>": the
  // first one, or the one of a type as ssh-keygen -t names it.
  QString HostKey() const { return HostKey(keyTypes_.value(0)); }
  QString HostKey(const QString& keyType) const;
  // The file of a host key's private half.
  QString HostKeyFile(const QString& keyType) const;
  // Local path of the server's /kvn folder (files put here are served as
  // /kvn/<name>; files uploaded there appear here). Ends without '/'.
  QString KvnDir() const { return root_ + QStringLiteral("/kvn"); }
  QString Error() const { return error_; }
  // What sshd wrote to its log so far.
  QString Log() const;

 private:
  bool MakeFolders();
  bool MakeHostKey();
  bool WriteConfig();
  bool WritePasswd();
  QString SessionCommandLine() const;
  bool Launch();
  bool Fail(const QString& message);
  int SignalSessions(int signal);

  QTemporaryDir temp_;
  QStringList sessionCommand_;  // as given; its program copied below root_
  QString root_;  // /srv/korvina-test-<random>, internal-sftp's chroot
  int port_ = 0;
  QStringList keyTypes_;
  QMap<QString, QString> hostKeyLines_;
  QString error_;
  std::unique_ptr<QProcess> sshd_;
};

// Writes a file into the server's /kvn as an earlier upload of the account
// left it: its bytes, owned by kvnftp. False when it cannot.
bool WriteServedFile(const QString& path, const QByteArray& bytes);

// A valid ed25519 host key, "type base64", that is not the server's.
QByteArray OtherHostKey();

// known_hosts texts that must refuse this server before any password is
// given: its own key revoked, and the server named through a host pattern
// with another key. reason: words of the refusal's error text.
struct RefusingKnownHosts {
  const char* name;
  QByteArray text;
  QString reason;
};
std::vector<RefusingKnownHosts> RefusingKnownHostsFor(const SshdServer& server);

// An sshd started for a whole test suite (with that session command, see
// SshdServer); null (and *error says why) when it could not start.
std::unique_ptr<SshdServer> StartSshd(QString* error, const QStringList& sessionCommand = {});

}  // namespace testsupport
