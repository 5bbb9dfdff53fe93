/*
 * Runs a real sshd on a loopback port for tests. Start checks the prerequisites, then MakeFolders
 * builds a root-owned folder below /srv whose kvn/ belongs to kvnftp, MakeHostKey runs ssh-keygen
 * for each key type, and WritePasswd (only with a session command) writes an altered passwd copy.
 * Launch writes sshd_config, starts sshd and polls until the port accepts a connection.
 * SessionPids walks /proc to find every descendant of the listening sshd, which the signal helpers
 * and Stop act on; the destructor stops sshd and then removes the /srv folder.
 */
#include "support/sshd_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <utility>

#include "platform/ini_file.h"
#include "support/arquivos.h"

namespace testsupport {
namespace {

const char kSshd[] = "/usr/sbin/sshd";

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The word as /bin/sh reads it back: in single quotes.
QString ShellWord(const QString& word) {
  // Each embedded quote closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  QString quoted = word;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Parent of every process, from /proc/<pid>/stat ("pid (comm) state ppid ...";
// comm may hold blanks and parentheses, so the fields after its last ')').
std::multimap<qint64, qint64> ChildrenByParent() {
  std::multimap<qint64, qint64> children;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    if (!numeric) continue;
    QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
    // A process may exit between listing /proc and opening its stat file; such entries are
    // skipped.
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // The last ')' is used because comm may itself contain ')'. For "42 (a b) S 1 ...", mid(close
    // + 2) skips ") " and gives "S 1 ...", so fields[0] is the state, fields[1] is the parent 1,
    // and (1, 42) is stored.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) continue;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 2) continue;
    children.emplace(fields[1].toLongLong(), pid);
  }
  return children;
}

}  // namespace

SshdServer::SshdServer(QStringList sessionCommand, QStringList keyTypes)
    : sessionCommand_(std::move(sessionCommand)), keyTypes_(std::move(keyTypes)) {}

QString SshdServer::HostKeyFile(const QString& keyType) const {
  return temp_.filePath(QStringLiteral("host_") + keyType);
}

QString SshdServer::HostKey(const QString& keyType) const {
  // The .pub line is "type base64 comment"; sections 0 and 1 drop the "korvina-test" comment. An
  // unknown type gives an empty string.
  return hostKeyLines_.value(keyType).section(QLatin1Char(' '), 0, 1);
}

SshdServer::~SshdServer() {
  // sshd and its sessions go first, so nothing still holds files below root_ when it is removed.
  Stop();
  if (!root_.isEmpty()) QDir(root_).removeRecursively();
}

QString SshdServer::Password() {
  platform::IniFile ini;
  // A missing file or a missing key both give an empty password, which Start treats as a failure.
  if (!ini.Load(QStringLiteral(KORVINA_SOURCE_DIR "/korvina.ini"))) return QString();
  return ini.Value(QStringLiteral("sftp"), QStringLiteral("senha")).value_or(QString());
}

QString SshdServer::Log() const {
  QFile log(temp_.filePath(QStringLiteral("sshd.log")));
  return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// Always false, so callers can write return Fail(...) or combine it with ||.
bool SshdServer::Fail(const QString& message) {
  error_ = message;
  return false;
}

bool SshdServer::Start() {
  error_.clear();
  if (::geteuid() != 0) return Fail(QStringLiteral("the sshd fixture needs root (chroot of the SFTP account)"));
  if (!QFile::exists(QString::fromLatin1(kSshd)))
    return Fail(QStringLiteral("%1 is missing").arg(QLatin1String(kSshd)));
  if (!temp_.isValid()) return Fail(QStringLiteral("no temporary folder"));
  // The password is only checked for presence here; sshd authenticates against the system account.
  if (Password().isEmpty()) return Fail(QStringLiteral("no [sftp] senha in the project's korvina.ini"));
  if (!MakeFolders() || !MakeHostKey() || !WritePasswd()) return false;
  // The port may be taken between choosing and binding it: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // FreeLoopbackPort answering 0 means no free port was found. When sshd cannot bind the chosen
    // port it exits, Launch fails, and the next attempt picks another port.
    port_ = FreeLoopbackPort();
    if (port_ == 0) return Fail(QStringLiteral("no free port on 127.0.0.1"));
    if (Launch()) return true;
  }
  return false;
}

bool SshdServer::RestartWithNewHostKey() {
  // port_ is kept and root_ and the passwd copy stay as they are, so only the keys and the
  // configuration are made again.
  Stop();
  error_.clear();
  for (const QString& type : keyTypes_) {
    // Both halves are removed first so that ssh-keygen writes fresh files rather than meeting
    // existing ones.
    QFile::remove(HostKeyFile(type));
    QFile::remove(HostKeyFile(type) + QStringLiteral(".pub"));
  }
  return MakeHostKey() && Launch();
}

QList<qint64> SshdServer::SessionPids() const {
  QList<qint64> found;
  if (!sshd_ || sshd_->state() == QProcess::NotRunning) return found;
  const std::multimap<qint64, qint64> children = ChildrenByParent();
  // Breadth-first walk from the listening sshd; it is never added to found itself, only its
  // descendants at every depth.
  QList<qint64> parents{sshd_->processId()};
  while (!parents.isEmpty()) {
    const qint64 parent = parents.takeFirst();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found << it->second;
      parents << it->second;
    }
  }
  return found;
}

int SshdServer::SignalSessions(int signal) {
  int count = 0;
  for (const qint64 pid : SessionPids()) {
    // Processes that exited after SessionPids listed them fail kill and are not counted.
    if (::kill(static_cast<pid_t>(pid), signal) == 0) ++count;
  }
  return count;
}

int SshdServer::FreezeSessions() { return SignalSessions(SIGSTOP); }
int SshdServer::ResumeSessions() { return SignalSessions(SIGCONT); }
int SshdServer::KillSessions() { return SignalSessions(SIGKILL); }

void SshdServer::Stop() {
  if (!sshd_) return;
  // Sessions outlive the listener; a frozen one would stay for good.
  KillSessions();
  if (sshd_->state() != QProcess::NotRunning) {
    sshd_->terminate();
    // SIGTERM first; if sshd is still running after 5 seconds, SIGKILL.
    if (!sshd_->waitForFinished(5000)) {
      sshd_->kill();
      sshd_->waitForFinished(5000);
    }
  }
  sshd_.reset();
}

bool SshdServer::MakeFolders() {
  // A second call reuses the folders made by the first.
  if (!root_.isEmpty()) return true;
  // sshd accepts a chroot only when every component is owned by root and
  // writable by nobody else, which rules out the temporary folder.
  QDir().mkpath(QStringLiteral("/run/sshd"));
  const passwd* account = ::getpwnam("kvnftp");
  if (!account) return Fail(QStringLiteral("no system account kvnftp (run scripts/install-deps)"));
  const QString root =
      QStringLiteral("/srv/korvina-test-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
  // mkdir fails when the random name already exists, which ends Start with an error.
  if (!QDir().mkdir(root)) return Fail(QStringLiteral("cannot create %1").arg(root));
  // Set before the permission steps, so the destructor removes the folder even when they fail.
  root_ = root;
  const QByteArray kvn = KvnDir().toLocal8Bit();
  if (::chmod(root_.toLocal8Bit().constData(), 0755) != 0 || ::mkdir(kvn.constData(), 0755) != 0 ||
      ::chown(kvn.constData(), account->pw_uid, account->pw_gid) != 0) {
    return Fail(QStringLiteral("cannot prepare %1").arg(KvnDir()));
  }
  if (sessionCommand_.isEmpty()) return true;
  // Below a folder of root's that everyone may enter, whatever the build's.
  const QString program = root_ + QStringLiteral("/bin/") + QFileInfo(sessionCommand_.first()).fileName();
  if (!QDir().mkpath(root_ + QStringLiteral("/bin")) || !QFile::copy(sessionCommand_.first(), program) ||
      ::chmod(QFile::encodeName(program).constData(), 0755) != 0) {
    return Fail(QStringLiteral("cannot copy %1 to %2").arg(sessionCommand_.first(), program));
  }
  return true;
}

QString SshdServer::SessionCommandLine() const {
  // Only called when sessionCommand_ is not empty; the first word becomes the copy below
  // root_/bin, and every word is single-quoted for /bin/sh.
  QStringList words{root_ + QStringLiteral("/bin/") + QFileInfo(sessionCommand_.first()).fileName()};
  for (qsizetype i = 1; i < sessionCommand_.size(); ++i) words << sessionCommand_.at(i);
  for (QString& word : words) word = ShellWord(word);
  return words.join(QLatin1Char(' '));
}

bool SshdServer::WritePasswd() {
  if (sessionCommand_.isEmpty()) return true;
  QFile machine(QStringLiteral("/etc/passwd"));
  if (!machine.open(QIODevice::ReadOnly)) return Fail(QStringLiteral("cannot read /etc/passwd"));
  QList<QByteArray> lines = machine.readAll().split('\n');
  bool found = false;
  for (QByteArray& line : lines) {
    QList<QByteArray> fields = line.split(':');
    // Only well-formed seven-field lines of kvnftp are changed: the home becomes KvnDir(), so
    // sessions start there, and the shell becomes /bin/sh.
    if (fields.size() != 7 || fields[0] != "kvnftp") continue;
    fields[5] = QFile::encodeName(KvnDir());
    fields[6] = "/bin/sh";
    line = fields.join(':');
    found = true;
  }
  if (!found) return Fail(QStringLiteral("no kvnftp line in /etc/passwd"));
  QFile copy(temp_.filePath(QStringLiteral("passwd")));
  // Mode 0644. Splitting on '\n' and joining again keeps a trailing newline, because the last
  // element is empty.
  if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(lines.join('\n')) < 0 ||
      !copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther)) {
    return Fail(QStringLiteral("cannot write %1").arg(copy.fileName()));
  }
  return true;
}

bool SshdServer::MakeHostKey() {
  for (const QString& type : keyTypes_) {
    const QString key = HostKeyFile(type);
    QProcess keygen;
    // -N with an empty argument gives a key without a passphrase.
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"),
                                                QString(), QStringLiteral("-C"), QStringLiteral("korvina-test"),
                                                QStringLiteral("-f"), key});
    if (!keygen.waitForFinished(30000) || keygen.exitStatus() != QProcess::NormalExit || keygen.exitCode() != 0) {
      return Fail(QStringLiteral("ssh-keygen failed: ") + QString::fromLocal8Bit(keygen.readAllStandardError()));
    }
    QFile pub(key + QStringLiteral(".pub"));
    if (!pub.open(QIODevice::ReadOnly)) return Fail(QStringLiteral("no public host key"));
    hostKeyLines_[type] = QString::fromLatin1(pub.readAll()).trimmed();
  }
  return true;
}

bool SshdServer::WriteConfig() {
  QFile config(temp_.filePath(QStringLiteral("sshd_config")));
  if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) return Fail(QStringLiteral("cannot write sshd_config"));
  QString hostKeys;
  // One HostKey line per type, in keyTypes_ order.
  for (const QString& type : keyTypes_) hostKeys += QStringLiteral("HostKey ") + HostKeyFile(type) + QLatin1Char('\n');
  const QString text =
      QStringLiteral(
          "Port %1\n"
          "ListenAddress 127.0.0.1\n"
          "%2"
          "PidFile %3\n"
          "UsePAM no\n"
          "PasswordAuthentication yes\n"
          "PermitEmptyPasswords no\n"
          "KbdInteractiveAuthentication no\n"
          "PubkeyAuthentication no\n"
          "PermitRootLogin no\n"
          "AllowUsers kvnftp\n"
          "AllowTcpForwarding no\n"
          "X11Forwarding no\n"
          "StrictModes no\n"
          "MaxStartups 100\n"
          "Subsystem sftp internal-sftp\n")
          .arg(port_)
          .arg(hostKeys, temp_.filePath(QStringLiteral("sshd.pid"))) +
      (sessionCommand_.isEmpty()
           ? QStringLiteral("ForceCommand internal-sftp\nChrootDirectory %1\n").arg(root_)
           : QStringLiteral("ForceCommand %1\n").arg(SessionCommandLine()));
  // Rewritten on every Launch, so a retry in Start carries the newly chosen port.
  return config.write(text.toUtf8()) > 0 || Fail(QStringLiteral("cannot write sshd_config"));
}

bool SshdServer::Launch() {
  if (!WriteConfig()) return false;
  sshd_ = std::make_unique<QProcess>();
  sshd_->setStandardOutputFile(QProcess::nullDevice());
  // Appended, so Log() shows the output of every attempt, including failed ones.
  sshd_->setStandardErrorFile(temp_.filePath(QStringLiteral("sshd.log")), QIODevice::Append);
  if (!sessionCommand_.isEmpty()) {
    // In the child before sshd starts: a private copy of the mount table
    // with the passwd copy laid over /etc/passwd. Only system calls here.
    const QByteArray passwd = QFile::encodeName(temp_.filePath(QStringLiteral("passwd")));
    // Runs in the child after fork and before exec. The private, recursive mount propagation keeps
    // the bind of the passwd copy out of the machine's mount table.
    sshd_->setChildProcessModifier([passwd] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(passwd.constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
        static const char kMessage[] = "cannot lay the passwd copy over /etc/passwd in a mount namespace\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        ::_exit(126);
      }
    });
  }
  // -D keeps sshd in the foreground so QProcess tracks it, and -e sends its log to stderr, which
  // goes into sshd.log.
  sshd_->start(QString::fromLatin1(kSshd), {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                                            temp_.filePath(QStringLiteral("sshd_config"))});
  if (!sshd_->waitForStarted(10000)) {
    sshd_.reset();
    return Fail(QStringLiteral("cannot start sshd"));
  }
  const QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired()) {
    // sshd that exited early, for example because the port was taken, ends the wait at once.
    if (sshd_->state() == QProcess::NotRunning) break;
    if (Accepts(port_)) return true;
    sshd_->waitForFinished(20);  // a short pause that also notices an early exit
  }
  Stop();
  return Fail(QStringLiteral("sshd did not come up on port %1; its log:\n%2").arg(port_).arg(Log()));
}

bool WriteServedFile(const QString& path, const QByteArray& bytes) {
  const passwd* account = ::getpwnam("kvnftp");
  // Short-circuits: no account, a failed Grava or a failed chown each give false.
  return account && Grava(path, bytes) &&
         ::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0;
}

QByteArray OtherHostKey() {
  return QByteArrayLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl");
}

std::vector<RefusingKnownHosts> RefusingKnownHostsFor(const SshdServer& server) {
  const QByteArray port = QByteArray::number(server.Port());
  const QByteArray key = server.HostKey().toUtf8();
  return {
      {"revoked key", "@revoked [127.0.0.1]:" + port + ' ' + key + '\n', QStringLiteral("revoked")},
      {"pattern with another key", "[127.0.0.*]:" + port + ' ' + OtherHostKey() + '\n',
       QStringLiteral("host key changed")},
  };
}

std::unique_ptr<SshdServer> StartSshd(QString* error, const QStringList& sessionCommand) {
  auto server = std::make_unique<SshdServer>(sessionCommand);
  if (server->Start()) return server;
  *error = server->Error();
  return nullptr;
}

}  // namespace testsupport
