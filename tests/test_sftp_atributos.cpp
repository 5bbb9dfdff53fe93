// The SFTP download from servers that say less about a file: OpenSSH's own
// sftp-server behind a filter (tests/sonda/sftp_filtro.cpp) that takes the
// size, the permissions (and with them the file type), or the type bits
// alone out of its replies.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/statvfs.h>

#include <map>
#include <memory>

#include "platform/sftp_client.h"
#include "support/arquivos.h"
#include "support/disco.h"
#include "support/sshd_server.h"

namespace {

using platform::SftpClient;
using platform::SshSettings;
using testsupport::DiscoPequeno;
using testsupport::Grava;
using testsupport::Le;
using testsupport::SshdServer;
using testsupport::WriteServedFile;

// Where the filter writes down the replies it changed, in its session's
// folder (the served one).
const char kRecord[] = ".filtro";

// The fields of an SFTP version 3 ATTRS reply that the filter can drop.
constexpr quint32 kSizeFlag = 0x1;
constexpr quint32 kPermissionsFlag = 0x4;

// The file type bits of a mode (S_IFMT).
constexpr quint32 kTypeBits = 0170000;

// What the server leaves out, as the filter's arguments say it.
struct Dropped {
  const char* name;
  QStringList words;
  quint32 flags;
  bool typeBits = false;  // the mode is given, but without its type bits (0644)
};
const Dropped kNoSizeNorType{"no size nor type", {QStringLiteral("tamanho"), QStringLiteral("tipo")},
                             kSizeFlag | kPermissionsFlag};
const Dropped kNoType{"no type", {QStringLiteral("tipo")}, kPermissionsFlag};
const Dropped kNoSize{"no size", {QStringLiteral("tamanho")}, kSizeFlag};
const Dropped kModeWithoutType{"mode without type", {QStringLiteral("permissoes")}, 0, true};
const Dropped kNoSizeModeWithoutType{"no size, mode without type",
                                     {QStringLiteral("tamanho"), QStringLiteral("permissoes")}, kSizeFlag, true};

QByteArray RandomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(static_cast<quint32>(size) + 11u);
  for (auto& b : bytes) b = static_cast<char>(generator.bounded(256));
  return bytes;
}

qint64 FreeBytes(const QString& folder) {
  struct statvfs disk {};
  if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0) return -1;
  return static_cast<qint64>(disk.f_bavail * disk.f_frsize);
}

class SftpAttributesTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { servers_.clear(); }
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/lib/openssh/sftp-server")));
  }

  // The server that leaves out what `dropped` says; started on first use
  // and kept for the suite. Null (with a failure) when it cannot start.
  static SshdServer* Server(const Dropped& dropped) {
    std::unique_ptr<SshdServer>& server = servers_[dropped.name];
    if (!server) {
      QString error;
      server = testsupport::StartSshd(&error, QStringList{QStringLiteral(SFTP_FILTRO), QLatin1String(kRecord)} +
                                                  dropped.words);
      if (!server) ADD_FAILURE() << error.toStdString();
    }
    return server.get();
  }

  SshSettings Settings(const SshdServer& server) const {
    SshSettings s;
    s.host = SshdServer::Host();
    s.port = server.Port();
    s.user = SshdServer::User();
    s.password = SshdServer::Password();
    s.knownHostsFile = temp_.filePath(QStringLiteral("known_hosts"));
    s.timeoutSeconds = 20;
    return s;
  }

  // The filter did its work: the server told what `dropped` names about
  // some file, and the client was not told. Starts a new record.
  static void ExpectFiltered(const SshdServer& server, const Dropped& dropped) {
    const QString record = server.KvnDir() + QLatin1Char('/') + QLatin1String(kRecord);
    bool seen = false;
    bool modeSeen = false;
    for (const QByteArray& line : Le(record).split('\n')) {
      const QList<QByteArray> flags = line.split(' ');
      if (flags.size() == 3 && flags[0] == "modo") {
        const quint32 before = flags[1].toUInt(nullptr, 8);
        const quint32 after = flags[2].toUInt(nullptr, 8);
        EXPECT_EQ(after & kTypeBits, 0u) << line.toStdString();
        EXPECT_EQ(after, before & ~kTypeBits) << line.toStdString();
        if (before & kTypeBits) modeSeen = true;
        continue;
      }
      if (flags.size() != 2) continue;
      const quint32 before = flags[0].toUInt(nullptr, 16);
      const quint32 after = flags[1].toUInt(nullptr, 16);
      EXPECT_EQ(after & dropped.flags, 0u) << line.toStdString();
      if ((before & dropped.flags) == dropped.flags) seen = true;
    }
    EXPECT_TRUE(seen) << "the filter changed no reply: " << Le(record).toStdString();
    EXPECT_EQ(modeSeen, dropped.typeBits) << Le(record).toStdString();
    QFile::remove(record);
  }

  // Files that a download left beside the local file.
  static QStringList TemporaryFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System);
  }

  QTemporaryDir temp_;
  static std::map<std::string, std::unique_ptr<SshdServer>> servers_;
};

std::map<std::string, std::unique_ptr<SshdServer>> SftpAttributesTest::servers_;

TEST_F(SftpAttributesTest, FilesDownloadWholeWhateverTheServerLeavesOut) {
  // Empty, one packet, and several blocks that do not end on a block edge.
  const qsizetype sizes[] = {0, 100, 5 * 1024 * 1024 + 12345};
  for (const Dropped& dropped : {kNoSizeNorType, kNoType, kNoSize, kModeWithoutType}) {
    SCOPED_TRACE(dropped.name);
    SshdServer* server = Server(dropped);
    ASSERT_NE(server, nullptr);
    SftpClient client;
    ASSERT_TRUE(client.Connect(Settings(*server))) << client.Error().toStdString();
    for (const qsizetype size : sizes) {
      SCOPED_TRACE(size);
      const QString name = QStringLiteral("f%1.kv_").arg(size);
      const QByteArray bytes = RandomBytes(size);
      ASSERT_TRUE(WriteServedFile(server->KvnDir() + QLatin1Char('/') + name, bytes));
      ASSERT_TRUE(Grava(temp_.filePath(name), "previous copy, longer than some of the new ones"));
      EXPECT_TRUE(client.Download(server->KvnDir() + QLatin1Char('/') + name, temp_.filePath(name)))
          << client.Error().toStdString();
      EXPECT_EQ(Le(temp_.filePath(name)), bytes);
    }
    EXPECT_EQ(TemporaryFiles(temp_.path()), QStringList());
    ExpectFiltered(*server, dropped);
  }
}

TEST_F(SftpAttributesTest, WithoutASizeTheFreeSpaceOfTheLocalDiskIsTheBound) {
  // The local folder lies on a disk of 1 MB. A file that does not fit fails
  // with the reason and leaves the previous copy, and nothing else; without
  // a size, the count of bytes refuses it before a write would go past the
  // free space (a write on the full disk would fail with its own text, which
  // names no free space). A mode without type bits is a file of unknown
  // type, bounded like one; what the server says is no regular file is
  // refused as ever.
  const QString folder = temp_.filePath(QStringLiteral("KVN"));
  DiscoPequeno disk(folder, 1 << 20);
  ASSERT_TRUE(disk.ok()) << disk.erro().toStdString();

  constexpr qsizetype kLarge = (2 << 20) + 777;
  enum class Refusal {
    Counted,        // without a size: the count passed the free space
    BeforeAnyByte,  // with a size: larger than the free space
    NotRegular,
  };
  struct Case {
    const char* name;
    const Dropped& dropped;
    bool endless;  // a link to /dev/zero, else a file of kLarge bytes
    Refusal refusal;
  };
  const Case cases[] = {
      {"no size", kNoSize, false, Refusal::Counted},
      {"no size nor type", kNoSizeNorType, false, Refusal::Counted},
      {"endless, no size nor type", kNoSizeNorType, true, Refusal::Counted},
      {"endless, no size, mode without type", kNoSizeModeWithoutType, true, Refusal::Counted},
      {"endless, no size but its type", kNoSize, true, Refusal::NotRegular},
      {"size but no type", kNoType, false, Refusal::BeforeAnyByte},
      {"size, mode without type", kModeWithoutType, false, Refusal::BeforeAnyByte},
  };
  const QString local = folder + QStringLiteral("/Grande.kv_");
  const QByteArray previous = "previous copy";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SshdServer* server = Server(c.dropped);
    ASSERT_NE(server, nullptr);
    const QString served = server->KvnDir() + QStringLiteral("/grande.kv_");
    QFile::remove(served);
    if (c.endless) {
      ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), served));
    } else {
      ASSERT_TRUE(WriteServedFile(served, RandomBytes(kLarge)));
    }
    ASSERT_TRUE(Grava(local, previous));
    const qint64 freeBefore = FreeBytes(folder);

    SftpClient client;
    ASSERT_TRUE(client.Connect(Settings(*server))) << client.Error().toStdString();
    EXPECT_FALSE(client.Download(served, local));
    const QString error = client.Error();
    if (c.refusal == Refusal::NotRegular) {
      EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
    } else {
      const std::optional<testsupport::SemEspaco> m = testsupport::LeSemEspaco(error);
      ASSERT_TRUE(m) << error.toStdString();
      if (c.refusal == Refusal::Counted) {
        EXPECT_TRUE(m->peloMenos) << error.toStdString();
        EXPECT_GT(m->precisa, m->livre);
        EXPECT_LE(m->livre, freeBefore);
      } else {
        EXPECT_FALSE(m->peloMenos) << error.toStdString();
        EXPECT_EQ(m->precisa, kLarge);
        EXPECT_EQ(m->livre, freeBefore);
      }
    }
    EXPECT_TRUE(client.IsConnected()) << client.Error().toStdString();
    client.Disconnect();
    QFile::remove(served);

    EXPECT_EQ(Le(local), previous);
    EXPECT_EQ(TemporaryFiles(folder), QStringList());
    EXPECT_EQ(FreeBytes(folder), freeBefore);
    ExpectFiltered(*server, c.dropped);
  }
}

}  // namespace
