// The SFTP client against a real OpenSSH sshd on loopback.
#include <gtest/gtest.h>

#include <memory>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "platform/sftp_client.h"
#include "support/arquivos.h"
#include "support/folder_watch.h"
#include "support/silent_server.h"
#include "support/sshd_server.h"

namespace {

using platform::SftpClient;
using platform::SshSettings;
using testsupport::FolderWatch;
using testsupport::GravaEsparso;
using testsupport::Inode;
using testsupport::SshdServer;
using testsupport::WriteServedFile;

QByteArray RandomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(static_cast<quint32>(size) + 7u);
  for (auto& b : bytes) b = static_cast<char>(generator.bounded(256));
  return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Stops (or resumes) the given processes at once, without looking them up
// again: fast enough to catch the server between two requests.
void Signal(const QList<qint64>& pids, int signal) {
  for (const qint64 pid : pids) ::kill(static_cast<pid_t>(pid), signal);
}

class SftpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = testsupport::StartSshd(&setupError_); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << setupError_.toStdString();
    ASSERT_TRUE(temp_.isValid());
  }

  SshSettings Settings() const {
    SshSettings s;
    s.host = SshdServer::Host();
    s.port = server_->Port();
    s.user = SshdServer::User();
    s.password = SshdServer::Password();
    s.knownHostsFile = KnownHosts();
    s.timeoutSeconds = 20;
    return s;
  }
  QString KnownHosts() const { return temp_.filePath(QStringLiteral("known_hosts")); }
  QString Local(const char* name) const { return temp_.filePath(QString::fromLatin1(name)); }
  static QString Served(const char* name) { return server_->KvnDir() + QLatin1Char('/') + QLatin1String(name); }
  // Files of the server's /kvn whose names match the pattern.
  static QStringList ServedFiles(const char* pattern) {
    return QDir(server_->KvnDir()).entryList({QLatin1String(pattern)}, QDir::Files | QDir::Hidden, QDir::Name);
  }

  // Temporary files that downloads left in the local folder.
  QStringList LocalTemporaryFiles() const {
    return QDir(temp_.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System);
  }
  // Whether a download into local has begun to write: into a temporary file
  // beside it, or into local itself (whose size was sizeBefore, -1 when
  // absent).
  bool Writing(const QString& local, qint64 sizeBefore) const {
    for (const QString& name : LocalTemporaryFiles()) {
      if (QFileInfo(temp_.filePath(name)).size() > 0) return true;
    }
    const QFileInfo info(local);
    return (info.exists() ? info.size() : -1) != sizeBefore;
  }

  struct Outcome {
    bool connected = false;
    bool downloaded = false;
    QString error;
  };
  // Downloads remote into local on another thread (with Settings() unless
  // given others). Once the download has begun to write (or has ended),
  // meanwhile() runs on this thread with the future that the download's end
  // makes ready; the answer is how the download ended.
  Outcome DownloadWhile(const QString& remote, const QString& local,
                        const std::function<void(std::future<Outcome>&)>& meanwhile,
                        const std::optional<SshSettings>& given = std::nullopt) {
    const QFileInfo info(local);
    const qint64 sizeBefore = info.exists() ? info.size() : -1;
    const SshSettings settings = given ? *given : Settings();
    std::promise<Outcome> promise;
    std::future<Outcome> finished = promise.get_future();
    std::thread worker([&] {
      Outcome o;
      SftpClient client;
      o.connected = client.Connect(settings);
      if (o.connected) o.downloaded = client.Download(remote, local);
      o.error = client.Error();
      client.Disconnect();
      promise.set_value(o);
    });
    while (!Writing(local, sizeBefore) &&
           finished.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
    meanwhile(finished);
    const Outcome o = finished.get();
    worker.join();
    return o;
  }

  // Every failure text is checked here: it must say what went wrong and
  // never carry the password.
  static void ExpectError(const QString& error, const QString& mentions) {
    EXPECT_TRUE(error.contains(mentions, Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_FALSE(error.contains(SshdServer::Password())) << "the password appears in an error text";
  }

  static std::unique_ptr<SshdServer> server_;
  static QString setupError_;
  QTemporaryDir temp_;
};

std::unique_ptr<SshdServer> SftpTest::server_;
QString SftpTest::setupError_;

TEST_F(SftpTest, DownloadsFilesOfEverySizeByteForByte) {
  struct Case {
    const char* name;
    qsizetype size;
  };
  // Empty, one packet, and several blocks that do not end on a block edge.
  const Case cases[] = {{"empty.kv_", 0}, {"small.kv_", 100}, {"big.kv_", 5 * 1024 * 1024 + 12345}};
  SftpClient client;
  ASSERT_TRUE(client.Connect(Settings())) << client.Error().toStdString();
  for (const auto& c : cases) {
    const QByteArray bytes = RandomBytes(c.size);
    ASSERT_TRUE(WriteFile(Served(c.name), bytes));
    ASSERT_TRUE(client.Download(QStringLiteral("/kvn/") + QLatin1String(c.name), Local(c.name)))
        << client.Error().toStdString();
    EXPECT_TRUE(client.Error().isEmpty());
    EXPECT_EQ(ReadFile(Local(c.name)), bytes) << c.name;
  }
}

TEST_F(SftpTest, DownloadReplacesALongerLocalFileFromItsStart) {
  ASSERT_TRUE(WriteFile(Served("1-abc.kv_"), "new content"));
  ASSERT_TRUE(WriteFile(Local("e.kv_"), QByteArray(10000, 'x')));
  SftpClient client;
  ASSERT_TRUE(client.Connect(Settings())) << client.Error().toStdString();
  ASSERT_TRUE(client.Download(QStringLiteral("/kvn/1-abc.kv_"), Local("e.kv_"))) << client.Error().toStdString();
  EXPECT_EQ(ReadFile(Local("e.kv_")), QByteArray("new content"));
}

TEST_F(SftpTest, TransferFailuresAreReportedAndLeaveTheLocalCopyAlone) {
  ASSERT_TRUE(WriteFile(Served("2-ok.kv_"), "data"));
  ASSERT_TRUE(WriteFile(Local("kept.kv_"), "old copy"));
  SftpClient client;
  ASSERT_TRUE(client.Connect(Settings())) << client.Error().toStdString();

  EXPECT_FALSE(client.Download(QStringLiteral("/kvn/2-missing.kv_"), Local("kept.kv_")));
  ExpectError(client.Error(), QStringLiteral("/kvn/2-missing.kv_"));
  ExpectError(client.Error(), QStringLiteral("no such file"));
  EXPECT_EQ(ReadFile(Local("kept.kv_")), QByteArray("old copy"));

  const QString unwritable = temp_.filePath(QStringLiteral("no-such-folder/x.kv_"));
  EXPECT_FALSE(client.Download(QStringLiteral("/kvn/2-ok.kv_"), unwritable));
  ExpectError(client.Error(), unwritable);

  EXPECT_FALSE(client.Upload(Local("absent.kvn"), QStringLiteral("/kvn/2-up.kv_")));
  ExpectError(client.Error(), Local("absent.kvn"));
  EXPECT_FALSE(QFile::exists(Served("2-up.kv_")));

  EXPECT_FALSE(client.Upload(Local("kept.kv_"), QStringLiteral("/no-such-folder/2-up.kv_")));
  ExpectError(client.Error(), QStringLiteral("no such file"));

  // The connection stays usable after refused requests.
  ASSERT_TRUE(client.Download(QStringLiteral("/kvn/2-ok.kv_"), Local("ok.kv_"))) << client.Error().toStdString();
  EXPECT_EQ(ReadFile(Local("ok.kv_")), QByteArray("data"));

  client.Disconnect();
  EXPECT_FALSE(client.IsConnected());
  EXPECT_FALSE(client.Download(QStringLiteral("/kvn/2-ok.kv_"), Local("ok.kv_")));
  ExpectError(client.Error(), QStringLiteral("not connected"));
}

TEST_F(SftpTest, DownloadTakesTheSizeGivenWhenTheFileWasOpened) {
  // The remote file changes size while it is read. What the server gave as
  // its size on opening is what is read: more is not followed, and less is a
  // transfer that broke off. The server is frozen while the file changes, so
  // the change lands before the reads reach either end.
  constexpr qint64 kSize = qint64(64) << 20;
  struct Case {
    const char* name;
    qint64 newSize;
    bool whole;
  };
  const Case cases[] = {{"grows", kSize + (1 << 20), true}, {"shrinks", kSize / 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(GravaEsparso(Served("changing.kv_"), kSize));
    ASSERT_TRUE(WriteFile(Local("changing.kv_"), "previous copy"));
    int frozen = 0;
    bool changed = false;
    const Outcome o = DownloadWhile(QStringLiteral("/kvn/changing.kv_"), Local("changing.kv_"), [&](auto&) {
      frozen = server_->FreezeSessions();
      changed = QFile::resize(Served("changing.kv_"), c.newSize);
      server_->ResumeSessions();
    });
    QFile::remove(Served("changing.kv_"));
    ASSERT_GT(frozen, 0) << "the download ended before the server could be frozen";
    ASSERT_TRUE(changed);
    ASSERT_TRUE(o.connected) << o.error.toStdString();
    if (c.whole) {
      EXPECT_TRUE(o.downloaded) << o.error.toStdString();
      EXPECT_EQ(QFileInfo(Local("changing.kv_")).size(), kSize);
    } else {
      EXPECT_FALSE(o.downloaded);
      ExpectError(o.error, QStringLiteral("ended after"));
      EXPECT_EQ(ReadFile(Local("changing.kv_")), QByteArray("previous copy"));
    }
    EXPECT_EQ(LocalTemporaryFiles(), QStringList());
  }
}

TEST_F(SftpTest, DownloadThatBreaksOffKeepsThePreviousCopyAndLeavesNoTemporaryFile) {
  // The server's session dies mid-transfer.
  ASSERT_TRUE(GravaEsparso(Served("killed.kv_"), qint64(1) << 30));
  ASSERT_TRUE(WriteFile(Local("killed.kv_"), "previous copy"));
  int killed = 0;
  const Outcome o = DownloadWhile(QStringLiteral("/kvn/killed.kv_"), Local("killed.kv_"),
                                  [&](auto&) { killed = server_->KillSessions(); });
  QFile::remove(Served("killed.kv_"));
  ASSERT_GT(killed, 0) << "no session process to kill";
  ASSERT_TRUE(o.connected) << o.error.toStdString();
  EXPECT_FALSE(o.downloaded);
  ExpectError(o.error, QStringLiteral("/kvn/killed.kv_"));
  EXPECT_EQ(ReadFile(Local("killed.kv_")), QByteArray("previous copy"));
  EXPECT_EQ(LocalTemporaryFiles(), QStringList());
}

TEST_F(SftpTest, UploadCreatesThenReplacesTheRemoteFile) {
  const QByteArray first = RandomBytes(3 * 1024 * 1024 + 5);
  ASSERT_TRUE(WriteFile(Local("a.kvn"), first));
  ASSERT_TRUE(WriteFile(Local("b.kvn"), "shorter"));
  SftpClient client;
  ASSERT_TRUE(client.Connect(Settings())) << client.Error().toStdString();
  ASSERT_TRUE(client.Upload(Local("a.kvn"), QStringLiteral("/kvn/3-d41d8cd98f00b204e9800998ecf8427e.kv_")))
      << client.Error().toStdString();
  EXPECT_EQ(ReadFile(Served("3-d41d8cd98f00b204e9800998ecf8427e.kv_")), first);
  ASSERT_TRUE(client.Upload(Local("b.kvn"), QStringLiteral("/kvn/3-d41d8cd98f00b204e9800998ecf8427e.kv_")))
      << client.Error().toStdString();
  EXPECT_EQ(ReadFile(Served("3-d41d8cd98f00b204e9800998ecf8427e.kv_")), QByteArray("shorter"));
  EXPECT_EQ(ServedFiles("*.part"), QStringList());
}

TEST_F(SftpTest, UploadThatCannotTakeTheNameRemovesItsTemporaryFile) {
  // A folder holds the name: the whole file was sent, but cannot replace it.
  ASSERT_TRUE(QDir().mkdir(Served("4-folder.kv_")));
  ASSERT_TRUE(WriteFile(Served("4-folder.kv_/inside"), "kept"));
  ASSERT_TRUE(WriteFile(Local("c.kvn"), RandomBytes(100000)));
  SftpClient client;
  ASSERT_TRUE(client.Connect(Settings())) << client.Error().toStdString();
  EXPECT_FALSE(client.Upload(Local("c.kvn"), QStringLiteral("/kvn/4-folder.kv_")));
  ExpectError(client.Error(), QStringLiteral("/kvn/4-folder.kv_"));
  EXPECT_EQ(ReadFile(Served("4-folder.kv_/inside")), QByteArray("kept"));
  EXPECT_EQ(ServedFiles("*.part"), QStringList());
  // A refusal leaves the connection as it was.
  EXPECT_TRUE(client.IsConnected());
  ASSERT_TRUE(client.Upload(Local("c.kvn"), QStringLiteral("/kvn/4-file.kv_"))) << client.Error().toStdString();
  EXPECT_EQ(ReadFile(Served("4-file.kv_")), ReadFile(Local("c.kvn")));
}

TEST_F(SftpTest, UploadOntoATakenNameReplacesWhateverStandsThere) {
  // Whatever its size, the file under the name is replaced by the new one:
  // a copy of the same size may still hold other bytes.
  struct Case {
    const char* name;
    QByteArray served, local;
  };
  const Case cases[] = {
      {"same size", "old content 1", "new content 2"},
      {"same size and content", "the same bytes", "the same bytes"},
      {"damaged shorter copy", "a damaged copy", "the whole new content"},
      {"longer copy", "an old copy longer than the new", "short"},
  };
  SftpClient client;
  ASSERT_TRUE(client.Connect(Settings())) << client.Error().toStdString();
  const QString served = Served("5-taken.kv_");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteServedFile(served, c.served));
    ASSERT_TRUE(WriteFile(Local("5.kvn"), c.local));
    const ino_t before = Inode(served);
    ASSERT_TRUE(client.Upload(Local("5.kvn"), QStringLiteral("/kvn/5-taken.kv_"))) << client.Error().toStdString();
    EXPECT_EQ(ServedFiles("5-*"), QStringList{QStringLiteral("5-taken.kv_")});
    EXPECT_EQ(ReadFile(served), c.local);
    EXPECT_NE(Inode(served), before) << "the old file was written over in place";
    QFile::remove(served);
  }
}

TEST_F(SftpTest, ReplacementThatCannotRenameTheNewFileInPutsTheOldOneBack) {
  const QString served = Served("6-back.kv_");
  const QByteArray old = "the published copy, damaged";
  ASSERT_TRUE(WriteServedFile(served, old));
  const ino_t before = Inode(served);
  ASSERT_TRUE(GravaEsparso(Local("6.kvn"), qint64(32) << 20));
  SftpClient client;
  ASSERT_TRUE(client.Connect(Settings())) << client.Error().toStdString();
  const QList<qint64> session = server_->SessionPids();
  ASSERT_FALSE(session.isEmpty());

  // The temporary file is taken away as soon as it is made, while the server
  // stands still (so long before the upload ends): it can never be renamed.
  std::atomic<bool> takenAway{false};
  FolderWatch watch(server_->KvnDir(), [&](const FolderWatch::Change& c) {
    if (takenAway || !c.Appeared() || !c.name.endsWith(QStringLiteral(".part"))) return;
    Signal(session, SIGSTOP);
    takenAway = QFile::remove(server_->KvnDir() + QLatin1Char('/') + c.name);
    Signal(session, SIGCONT);
  });
  ASSERT_TRUE(watch.IsValid());
  EXPECT_FALSE(client.Upload(Local("6.kvn"), QStringLiteral("/kvn/6-back.kv_")));
  watch.Stop();

  ASSERT_TRUE(takenAway);
  ExpectError(client.Error(), QStringLiteral("/kvn/6-back.kv_"));
  ExpectError(client.Error(), QStringLiteral("old file is back"));
  EXPECT_FALSE(client.Error().contains(QStringLiteral("missing"))) << client.Error().toStdString();
  // The very same old file under its name, and nothing else left behind.
  EXPECT_EQ(ReadFile(served), old);
  EXPECT_EQ(Inode(served), before);
  EXPECT_EQ(ServedFiles("6-*"), QStringList{QStringLiteral("6-back.kv_")});
  // It went aside only after the temporary file was gone, and came back.
  const std::vector<FolderWatch::Change> changes = watch.Changes();
  auto first = [&](auto&& matches) {
    return std::find_if(changes.begin(), changes.end(), matches) - changes.begin();
  };
  const auto partGone = first([](const auto& c) { return c.Disappeared() && c.name.endsWith(QStringLiteral(".part")); });
  const auto nameGone = first([](const auto& c) { return c.Disappeared() && c.name == QStringLiteral("6-back.kv_"); });
  const auto nameBack = first([](const auto& c) { return c.Appeared() && c.name == QStringLiteral("6-back.kv_"); });
  EXPECT_LT(partGone, nameGone);
  EXPECT_LT(nameGone, nameBack);
  EXPECT_LT(nameBack, static_cast<std::ptrdiff_t>(changes.size()));
  // A refusal leaves the connection as it was.
  EXPECT_TRUE(client.IsConnected());
}

TEST_F(SftpTest, ServerFrozenWhileReplacingLosesNeitherCopy) {
  // The server stops the moment the published name loses its file. The
  // client gives up after its time-out; what the server left is looked at
  // while it still stands still. Either the new file has taken the name, or
  // the error says the name may be left without a file and where the old
  // copy is.
  const QString name = QStringLiteral("7-frozen.kv_");
  const QByteArray old = RandomBytes(1000);
  const QByteArray fresh = RandomBytes(300000);
  ASSERT_TRUE(WriteServedFile(Served("7-frozen.kv_"), old));
  ASSERT_TRUE(WriteFile(Local("7.kvn"), fresh));
  SshSettings settings = Settings();
  settings.timeoutSeconds = 3;
  SftpClient client;
  ASSERT_TRUE(client.Connect(settings)) << client.Error().toStdString();
  const QList<qint64> session = server_->SessionPids();
  ASSERT_FALSE(session.isEmpty());

  std::atomic<bool> frozen{false};
  FolderWatch watch(server_->KvnDir(), [&](const FolderWatch::Change& c) {
    if (frozen || !c.Disappeared() || c.name != name) return;
    Signal(session, SIGSTOP);
    frozen = true;
  });
  ASSERT_TRUE(watch.IsValid());
  const bool uploaded = client.Upload(Local("7.kvn"), QStringLiteral("/kvn/") + name);
  watch.Stop();
  std::map<QString, QByteArray> left;
  for (const QString& f : ServedFiles("7-*")) left[f] = ReadFile(Served(f.toUtf8().constData()));
  Signal(session, SIGCONT);
  const QString error = client.Error();
  client.Disconnect();
  for (const auto& [f, bytes] : left) QFile::remove(Served(f.toUtf8().constData()));

  ASSERT_TRUE(frozen) << "the published file was never touched";
  QStringList holdingOld, holdingNew;
  for (const auto& [f, bytes] : left) {
    if (bytes == old) holdingOld << f;
    if (bytes == fresh) holdingNew << f;
  }
  EXPECT_FALSE(holdingNew.isEmpty()) << "the new file is lost";
  if (uploaded) {
    EXPECT_EQ(left[name], fresh);
    return;
  }
  ExpectError(error, QStringLiteral("may be missing"));
  if (left[name] != fresh) {
    ASSERT_EQ(holdingOld.size(), 1) << "the old file is lost";
    ExpectError(error, QStringLiteral("/kvn/") + holdingOld.first());
  }
}

TEST_F(SftpTest, ConnectionFailuresAreReported) {
  // A port that accepts TCP but never speaks SSH.
  const testsupport::SilentTcpServer silent;

  struct Case {
    const char* what;
    SshSettings settings;
    QString mentions;
  };
  SshSettings wrongPassword = Settings();
  wrongPassword.password = QStringLiteral("not-the-password");
  SshSettings wrongUser = Settings();
  wrongUser.user = QStringLiteral("kvnftp-nobody");
  SshSettings nothingListening = Settings();
  nothingListening.port = testsupport::FreeLoopbackPort();
  SshSettings noSsh = Settings();
  noSsh.port = silent.Port();
  noSsh.timeoutSeconds = 1;
  SshSettings noHost = Settings();
  noHost.host.clear();
  const Case cases[] = {
      {"wrong password", wrongPassword, QStringLiteral("authentication failed")},
      {"unknown user", wrongUser, QStringLiteral("authentication failed")},
      {"nothing listening", nothingListening,
       QStringLiteral("cannot connect to 127.0.0.1:%1").arg(nothingListening.port)},
      {"server that never answers", noSsh, QStringLiteral("timed out")},
      {"no server", noHost, QStringLiteral("no SSH server")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SftpClient client;
    EXPECT_FALSE(client.Connect(c.settings));
    EXPECT_FALSE(client.IsConnected());
    ExpectError(client.Error(), c.mentions);
  }
}

TEST_F(SftpTest, NewHostIsRememberedAndKnownThereafter) {
  // Lines the client does not own stay as they are.
  const QByteArray foreign = "# kept\nother.example.net " + testsupport::OtherHostKey() + '\n';
  ASSERT_TRUE(WriteFile(KnownHosts(), foreign));
  for (int round = 0; round < 2; ++round) {
    SftpClient client;
    ASSERT_TRUE(client.Connect(Settings())) << "round " << round << ": " << client.Error().toStdString();
  }
  const QString expected = QStringLiteral("[127.0.0.1]:%1 %2\n").arg(server_->Port()).arg(server_->HostKey());
  EXPECT_EQ(QString::fromUtf8(ReadFile(KnownHosts())), QString::fromUtf8(foreign) + expected);
}

TEST_F(SftpTest, MissingKnownHostsFileAndFolderAreCreated) {
  SshSettings s = Settings();
  s.knownHostsFile = temp_.filePath(QStringLiteral("sub/known_hosts"));
  SftpClient client;
  ASSERT_TRUE(client.Connect(s)) << client.Error().toStdString();
  EXPECT_TRUE(
      ReadFile(s.knownHostsFile).startsWith(QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 ").arg(s.port).toUtf8()));
}

TEST_F(SftpTest, ChangedHostKeyIsRefused) {
  {
    SftpClient client;
    ASSERT_TRUE(client.Connect(Settings())) << client.Error().toStdString();
  }
  const QByteArray remembered = ReadFile(KnownHosts());
  ASSERT_TRUE(server_->RestartWithNewHostKey()) << server_->Error().toStdString();
  SftpClient client;
  EXPECT_FALSE(client.Connect(Settings()));
  EXPECT_FALSE(client.IsConnected());
  ExpectError(client.Error(), QStringLiteral("host key changed"));
  EXPECT_EQ(ReadFile(KnownHosts()), remembered);
}

TEST_F(SftpTest, KnownHostsLinesDecideAsOpenSshReadsThem) {
  // The server's own key, another valid key, and the name of this server in
  // the file.
  const QByteArray key = server_->HostKey().toUtf8();
  const QByteArray other = testsupport::OtherHostKey();
  const QByteArray port = QByteArray::number(server_->Port());
  const QByteArray name = "[127.0.0.1]:" + port;
  const QByteArray learnt = name + ' ' + key + '\n';
  enum class Then { Known, Learnt, Refused };
  struct Case {
    const char* what;
    QByteArray text;
    bool hashed;  // the file as ssh-keygen -H hashes it
    Then then;
    const char* mentions;  // in the refusal
  };
  const Case cases[] = {
      {"revoked key beside its accepting line", "@revoked " + name + ' ' + key + '\n' + learnt, false,
       Then::Refused, "revoked"},
      {"revoked key for every host", "@revoked * " + key + '\n', false, Then::Refused, "revoked"},
      {"pattern with another key", "[127.0.0.*]:" + port + ' ' + other + '\n', false, Then::Refused,
       "host key changed"},
      {"pattern with the key", "[127.0.0.?]:" + port + ' ' + key + '\n', false, Then::Known, ""},
      {"hashed name with the key", learnt, true, Then::Known, ""},
      {"hashed name with another key", name + ' ' + other + '\n', true, Then::Refused, "host key changed"},
      {"negated name", "!" + name + ",[127.0.0.*]:" + port + ' ' + other + '\n', false, Then::Learnt, ""},
      {"certificate authority only", "@cert-authority [127.0.0.*]:* " + other + '\n', false, Then::Refused,
       "certificate authority"},
      {"certificate authority and the key", "@cert-authority [127.0.0.*]:* " + other + '\n' + learnt, false,
       Then::Known, ""},
      {"unreadable line first", name + " ssh-ed25519 AAAA!!not-base64\n" + learnt, false, Then::Known, ""},
      {"comma list", "files.example.net,127.0.0.1," + name + ' ' + key + " kept comment\n", false, Then::Known,
       ""},
      {"another key and the key", name + ' ' + other + '\n' + learnt, false, Then::Known, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFile(KnownHosts(), c.text));
    if (c.hashed) {
      QProcess keygen;
      keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-H"), QStringLiteral("-f"), KnownHosts()});
      ASSERT_TRUE(keygen.waitForFinished(30000) && keygen.exitCode() == 0);
      QFile::remove(KnownHosts() + QStringLiteral(".old"));
      ASSERT_TRUE(ReadFile(KnownHosts()).startsWith("|1|")) << ReadFile(KnownHosts()).toStdString();
    }
    const QByteArray before = ReadFile(KnownHosts());
    const int passwordsBefore = server_->Log().count(QStringLiteral("password for"));

    SftpClient client;
    const bool connected = client.Connect(Settings());
    if (c.then == Then::Refused) {
      EXPECT_FALSE(connected);
      EXPECT_FALSE(client.IsConnected());
      ExpectError(client.Error(), QString::fromLatin1(c.mentions));
      // Refused before the login: no password reached the server.
      EXPECT_EQ(server_->Log().count(QStringLiteral("password for")), passwordsBefore)
          << server_->Log().toStdString();
    } else {
      EXPECT_TRUE(connected) << client.Error().toStdString();
    }
    const QByteArray expected = c.then == Then::Learnt ? before + learnt : before;
    EXPECT_EQ(QString::fromUtf8(ReadFile(KnownHosts())), QString::fromUtf8(expected));
  }
}

TEST_F(SftpTest, WithoutAKnownHostsFileNothingReachesTheServer) {
  // The check is never skipped: an empty path is an error of its own, before
  // any connection (so no password goes to whatever server answers).
  const int loginsBefore = server_->Log().count(QStringLiteral("Accepted password"));
  SshSettings unchecked = Settings();
  unchecked.knownHostsFile.clear();
  SftpClient client;
  EXPECT_FALSE(client.Connect(unchecked));
  EXPECT_FALSE(client.IsConnected());
  ExpectError(client.Error(), QStringLiteral("known hosts"));
  EXPECT_FALSE(client.Download(QStringLiteral("/kvn/any.kv_"), Local("any.kv_")));
  EXPECT_FALSE(QFile::exists(Local("any.kv_")));
  EXPECT_EQ(server_->Log().count(QStringLiteral("Accepted password")), loginsBefore) << server_->Log().toStdString();
}

TEST_F(SftpTest, FrozenServerCostsOneTimeOutNotOnePerTeardownStep) {
  // The server's session processes are stopped mid-download. The read then
  // waits out the time-out once; closing the remote file, the SFTP channel
  // and the session must not each wait for the frozen server again.
  //
  // What is checked is the order of two events: the client gives up, and the
  // test resumes the server. The server stays frozen until the client has
  // given up, or at most for a bound that lies well above one time-out (the
  // slack a loaded machine may need to wake the client) and well below the
  // four time-outs of a teardown that waits at every step. A client that
  // gave up while the server was frozen waited once.
  constexpr int kTimeOut = 5;
  constexpr auto kBound = std::chrono::seconds(kTimeOut * 5 / 2);
  // Far more than the loopback moves before the freeze lands; sparse, so it
  // costs no disk.
  constexpr qint64 kSize = qint64(1) << 30;
  ASSERT_TRUE(GravaEsparso(Served("frozen.kv_"), kSize));
  SshSettings settings = Settings();
  settings.timeoutSeconds = kTimeOut;
  const QString local = Local("frozen.kv_");

  // Freeze as soon as the first bytes have arrived.
  int frozen = 0;
  bool gaveUpWhileFrozen = false;
  const Outcome o = DownloadWhile(
      QStringLiteral("/kvn/frozen.kv_"), local,
      [&](std::future<Outcome>& finished) {
        frozen = server_->FreezeSessions();
        gaveUpWhileFrozen = finished.wait_for(kBound) == std::future_status::ready;
        server_->ResumeSessions();
      },
      settings);
  QFile::remove(Served("frozen.kv_"));

  ASSERT_GT(frozen, 0) << "no session process to freeze";
  ASSERT_TRUE(o.connected) << o.error.toStdString();
  ASSERT_FALSE(o.downloaded) << "the whole file arrived before the server froze";
  ExpectError(o.error, QStringLiteral("timed out"));
  EXPECT_FALSE(QFileInfo::exists(local));
  EXPECT_EQ(LocalTemporaryFiles(), QStringList());
  EXPECT_TRUE(gaveUpWhileFrozen) << "after its time-out the client went on waiting for the frozen server";
}

}  // namespace
