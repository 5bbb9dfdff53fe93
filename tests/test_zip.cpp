// Flat extraction of zip archives made here with libzip.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <mutex>

#include "platform/zip_archive.h"
#include "support/folder_watch.h"
#include "support/sobras.h"

namespace {

// Folder entries go in through zip_dir_add with no data; Link entries are stored as files whose
// data is the link target and whose Unix mode marks them as symbolic links.
enum class Kind { File, Folder, Link };

// One archive entry for MakeZip. The name goes to libzip as raw bytes, so control characters,
// backslashes and dot segments reach the archive unchanged.
struct Item {
  QByteArray name;
  QByteArray data;
  Kind kind = Kind::File;
};

// Writes the items into a new archive; answers whether libzip made it.
bool MakeZip(const QString& path, const QList<Item>& items) {
  int code = 0;
  // ZIP_TRUNCATE replaces any archive already at the path, so a test that calls MakeZip twice on
  // the same path gets only the second set of entries.
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) return false;
  std::list<QByteArray> keep;  // libzip reads the buffers when the archive is closed
  for (const Item& it : items) {
    zip_int64_t idx = -1;
    if (it.kind == Kind::Folder) {
      idx = zip_dir_add(za, it.name.constData(), ZIP_FL_ENC_RAW);
    } else {
      // Each buffer stays in keep until zip_close, and a list leaves its elements in place as more
      // are appended.
      keep.push_back(it.data);
      // The final 0 tells libzip not to free the buffer, because keep owns it.
      zip_source_t* src = zip_source_buffer(za, keep.back().constData(), keep.back().size(), 0);
      idx = zip_file_add(za, it.name.constData(), src, ZIP_FL_ENC_RAW);
      // When zip_file_add fails, the source still belongs to the caller and is freed here.
      if (idx < 0) zip_source_free(src);
    }
    if (idx < 0) {
      // zip_discard drops the archive without writing any of the changes made so far.
      zip_discard(za);
      return false;
    }
    if (it.kind == Kind::Link) {
      // The upper 16 bits of the external attributes hold the Unix mode. With S_IFLNK there, an
      // extractor that reads the mode sees a symbolic link whose target is the entry's data, here
      // /etc/passwd.
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  // libzip reads the kept buffers and writes the archive only here, so keep must still hold them
  // during this call.
  return zip_close(za) == 0;
}

// An absent file reads as "<missing>", so a comparison with expected content fails visibly instead
// of matching an empty file.
QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList Everything(const QString& dir) {
  // Hidden takes in dot-named temporary files, and System makes dangling links show. The sort
  // gives a stable order for whole-folder comparisons.
  QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

// Each test gets a fresh temporary folder holding work/z as the extraction target. The archive
// path work/strategy.psf is only named here; each test creates that file itself.
class ExtractFlatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base_.isValid());
    target_ = base_.filePath("work/z");
    ASSERT_TRUE(QDir().mkpath(target_));
    archive_ = base_.filePath("work/strategy.psf");
  }
  QString In(const QString& name) const { return QDir(target_).filePath(name); }

  QTemporaryDir base_;
  QString target_;
  QString archive_;
};

// Entry names probe traversal, absolute paths, backslash separators, links, control characters and
// dot segments. Every kept entry must land flat inside the target.
TEST_F(ExtractFlatTest, WritesEveryFileByItsBaseNameOnly) {
  ASSERT_TRUE(MakeZip(archive_, {
                                    {"top.kvn", "top"},
                                    {"folder/", {}, Kind::Folder},
                                    {"folder/inner/deep.kvn", "deep"},
                                    {"second.kvn", "second"},
                                    {"notes.src", "source"},
                                    {"../up.kvn", "up"},
                                    {"../../../tmp/far.kvn", "far"},
                                    {"/etc/absolute.kvn", "abs"},
                                    {"..\\win\\back.kvn", "back"},
                                    {"link.kvn", "/etc/passwd", Kind::Link},
                                    {"bad\x01name.kvn", "ctl"},
                                    {"bad\nline.kvn", "ctl"},
                                    {"folder/..", "dots"},
                                    {"folder/.", "dot"},
                                    {"trailing\\", "x"},
                                }));
  const platform::ZipExtractResult r = platform::ExtractFlat(archive_, target_);
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_TRUE(r.failed.isEmpty()) << r.failed.join("; ").toStdString();

  const QStringList expected = {"back.kvn", "deep.kvn", "far.kvn", "notes.src", "second.kvn", "top.kvn", "up.kvn",
                                "absolute.kvn"};
  QStringList written = r.written;
  written.sort();
  QStringList sortedExpected = expected;
  sortedExpected.sort();
  EXPECT_EQ(written, sortedExpected);
  EXPECT_EQ(Everything(target_), sortedExpected);  // no links, folders or leftover part files
  // Of the 15 entries, 8 are written. The 7 skipped ones are the folder, the link, the two names
  // with control characters, the two ending in a dot segment and the one ending in a backslash.
  EXPECT_EQ(r.skipped.size(), 7);

  EXPECT_EQ(Read(In("top.kvn")), "top");
  EXPECT_EQ(Read(In("deep.kvn")), "deep");
  EXPECT_EQ(Read(In("up.kvn")), "up");
  EXPECT_EQ(Read(In("absolute.kvn")), "abs");
  EXPECT_EQ(Read(In("back.kvn")), "back");
  // Nothing landed beside or above the target folder.
  EXPECT_EQ(Everything(base_.filePath("work")), QStringList({"strategy.psf", "z"}));
  // The temporary folder still holds only work, so nothing escaped above it.
  EXPECT_EQ(Everything(base_.path()), QStringList({"work"}));
}

TEST_F(ExtractFlatTest, ExistingFilesAreKept) {
  {
    QFile old(In("same.kvn"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  // A dangling link in the folder is a name taken too, and is never followed.
  const QString outside = base_.filePath("outside.kvn");
  // The link points at a path that does not exist yet, so following it would create outside.kvn.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(In("dangling.kvn")).constData()), 0);
  ASSERT_TRUE(MakeZip(archive_, {
                                    {"same.kvn", "new"},
                                    {"dangling.kvn", "through the link"},
                                    {"one/twice.kvn", "first"},
                                    {"two/twice.kvn", "second"},
                                }));
  const platform::ZipExtractResult r = platform::ExtractFlat(archive_, target_);
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  // Only the first twice.kvn, from one/, is written. The second finds the name taken and joins
  // kept, which lists names in archive order.
  EXPECT_EQ(r.written, QStringList({"twice.kvn"}));
  EXPECT_EQ(r.kept, QStringList({"same.kvn", "dangling.kvn", "twice.kvn"}));
  EXPECT_EQ(Read(In("same.kvn")), "old");
  EXPECT_EQ(Read(In("twice.kvn")), "first");
  EXPECT_TRUE(QFileInfo(In("dangling.kvn")).isSymLink());
  // outside.kvn was never created, so the write did not go through the dangling link.
  EXPECT_FALSE(QFileInfo::exists(outside));
}

TEST_F(ExtractFlatTest, TargetThatIsALinkIsRefused) {
  // The folder's name is a link to another folder: nothing goes through it.
  const QString elsewhere = base_.filePath("elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_TRUE(QDir(target_).removeRecursively());
  ASSERT_TRUE(QFile::link(elsewhere, target_));
  ASSERT_TRUE(MakeZip(archive_, {{"a.kvn", "a"}, {"folder/b.src", "b"}}));
  // Both spellings are tried: with a trailing separator the path names the link's target folder
  // itself.
  for (const QString& target : {target_, target_ + QLatin1Char('/')}) {
    SCOPED_TRACE(target.toStdString());
    const platform::ZipExtractResult r = platform::ExtractFlat(archive_, target);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.written.isEmpty());
    // elsewhere stays empty for each spelling, so no entry was written through the link.
    EXPECT_TRUE(Everything(elsewhere).isEmpty());
  }
  // A trailing separator on a real folder is fine.
  ASSERT_TRUE(QFile::remove(target_));
  ASSERT_TRUE(QDir().mkpath(target_));
  const platform::ZipExtractResult r = platform::ExtractFlat(archive_, target_ + QLatin1Char('/'));
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(Everything(target_), QStringList({"a.kvn", "b.src"}));
}

// Three refusals are checked: a file that is not a zip archive, an archive path that does not
// exist, and a target folder that does not exist.
TEST_F(ExtractFlatTest, ReadsNothingFromWhatIsNoArchive) {
  {
    QFile f(archive_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is a plain strategy file, not an archive");
  }
  platform::ZipExtractResult r = platform::ExtractFlat(archive_, target_);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(Everything(target_).isEmpty());

  r = platform::ExtractFlat(base_.filePath("missing.psf"), target_);
  EXPECT_FALSE(r.ok());

  ASSERT_TRUE(MakeZip(archive_, {{"a.kvn", "a"}}));
  r = platform::ExtractFlat(archive_, base_.filePath("no-such-folder"));
  EXPECT_FALSE(r.ok());
  // A missing target folder is not created.
  EXPECT_FALSE(QFileInfo::exists(base_.filePath("no-such-folder")));
}

TEST_F(ExtractFlatTest, DefaultLimits) {
  // A default-constructed ZipLimits allows 10000 entries and 256 MiB of declared content.
  const platform::ZipLimits limits;
  EXPECT_EQ(limits.maxEntries, 10000u);
  EXPECT_EQ(limits.maxTotalBytes, 256ull * 1024 * 1024);
}

TEST_F(ExtractFlatTest, TooManyEntriesIsRefusedBeforeWriting) {
  QList<Item> items;
  // 10001 entries is one over the default entry limit.
  for (int i = 0; i < 10001; ++i) items.append({QByteArray("e") + QByteArray::number(i) + ".kvn", "x"});
  ASSERT_TRUE(MakeZip(archive_, items));
  const platform::ZipExtractResult r = platform::ExtractFlat(archive_, target_);
  EXPECT_FALSE(r.ok());
  // The refusal comes before any entry is written, so the target stays empty.
  EXPECT_TRUE(Everything(target_).isEmpty());

  items.removeLast();  // 10,000 is still accepted
  ASSERT_TRUE(MakeZip(archive_, items));
  const platform::ZipExtractResult whole = platform::ExtractFlat(archive_, target_);
  EXPECT_TRUE(whole.ok()) << whole.error.toStdString();
  EXPECT_EQ(whole.written.size(), 10000);
}

TEST_F(ExtractFlatTest, DeclaredSizeOverLimitIsRefusedBeforeWriting) {
  // Two 600-byte entries declare 1200 bytes in total. A limit of 1199 refuses them and 1200
  // accepts them, so the limit is inclusive.
  ASSERT_TRUE(MakeZip(archive_, {{"a.kvn", QByteArray(600, 'a')}, {"b.kvn", QByteArray(600, 'b')}}));
  platform::ZipLimits limits;
  limits.maxTotalBytes = 1199;
  platform::ZipExtractResult r = platform::ExtractFlat(archive_, target_, limits);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(Everything(target_).isEmpty());

  limits.maxTotalBytes = 1200;
  r = platform::ExtractFlat(archive_, target_, limits);
  EXPECT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(r.written.size(), 2);
}

// The archive's two size fields of the entry (local header and central
// directory) are rewritten to declare fewer bytes than the data holds.
bool UnderstateSize(const QString& path, const QByteArray& entryName, quint32 declared) {
  // The whole archive is read into memory, patched, and written back over the same bytes, so its
  // length never changes.
  QFile f(path);
  if (!f.open(QIODevice::ReadWrite)) return false;
  QByteArray z = f.readAll();
  const auto put32 = [&](qsizetype at, quint32 v) {
    // Zip header fields are little-endian, so the low byte goes first.
    for (int i = 0; i < 4; ++i) z[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  int patched = 0;
  // Every "PK" is examined, not only real signatures. A match must also carry the entry's name at
  // the name offset of its header kind.
  for (qsizetype at = 0; (at = z.indexOf("PK", at)) >= 0; at += 2) {
    if (z.mid(at, 4) == QByteArray("PK\x03\x04", 4) && z.mid(at + 30, entryName.size()) == entryName) {
      // In a local header the name starts at offset 30 and the uncompressed size sits at 22.
      put32(at + 22, declared);
      ++patched;
    } else if (z.mid(at, 4) == QByteArray("PK\x01\x02", 4) && z.mid(at + 46, entryName.size()) == entryName) {
      // In a central directory header the name starts at offset 46 and the uncompressed size sits
      // at 24.
      put32(at + 24, declared);
      ++patched;
    }
  }
  f.seek(0);
  // Success needs exactly one header of each kind patched and the full write. The compressed data
  // and its compressed size are left as they were.
  return patched == 2 && f.write(z) == z.size();
}

TEST_F(ExtractFlatTest, EntryYieldingMoreThanDeclaredLeavesNoFile) {
  ASSERT_TRUE(MakeZip(archive_, {{"liar.kvn", QByteArray(200000, 'L')}, {"honest.kvn", "fine"}}));
  // liar.kvn now declares 10 bytes but inflates to 200000.
  ASSERT_TRUE(UnderstateSize(archive_, "liar.kvn", 10));
  const platform::ZipExtractResult r = platform::ExtractFlat(archive_, target_);
  // A lying entry fails only itself: the extraction as a whole still reports ok, and honest.kvn is
  // written.
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(r.written, QStringList({"honest.kvn"}));
  ASSERT_EQ(r.failed.size(), 1);
  EXPECT_TRUE(r.failed.first().startsWith("liar.kvn: ")) << r.failed.first().toStdString();
  EXPECT_EQ(Everything(target_), QStringList({"honest.kvn"}));  // no part file either
}

// A killed extraction left temporary files in the folder: the next one
// removes those that nobody has written to for 10 minutes and nobody holds
// locked, and nothing else. Through a folder that is a link nothing is
// extracted, and nothing swept.
TEST_F(ExtractFlatTest, AbandonedTemporaryFilesGoBeforeTheExtraction) {
  ASSERT_TRUE(MakeZip(archive_, {{"a.kvn", "a"}}));
  struct Case {
    const char* name;
    bool link;
  };
  const Case cases[] = {{"real folder", false}, {"folder that is a link", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own real folder and its own outside folder, so leftovers from one case
    // cannot affect the other.
    const QString real = base_.filePath(QStringLiteral("z-%1").arg(c.link));
    QString target = real;
    if (c.link) {
      target = base_.filePath("link-to-z");
      ASSERT_TRUE(QDir().mkpath(real));
      ASSERT_TRUE(QFile::link(real, target));
    }
    testsupport::Sobras leftovers(real, base_.filePath(QStringLiteral("outside-%1").arg(c.link)));
    // An empty erro() means the leftover files were all set up before extraction.
    ASSERT_EQ(leftovers.erro(), QString());

    const platform::ZipExtractResult r = platform::ExtractFlat(archive_, target);
    // Through a link nothing is extracted, and a.kvn never appears in the real folder.
    EXPECT_EQ(r.ok(), !c.link) << r.error.toStdString();
    EXPECT_EQ(QFileInfo::exists(real + QStringLiteral("/a.kvn")), !c.link);
    // Confere is told whether a sweep should have happened, which is only for the real folder. It
    // returns a description of each difference it finds.
    const QStringList differences = leftovers.Confere(!c.link);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(QLatin1Char('\n')).toStdString();
  }
}

// An extraction's temporary file is locked from its creation until it takes
// its name, so that a sweep by another Korvina never takes it for a
// leftover. Each one is looked at as soon as it appears.
TEST_F(ExtractFlatTest, TemporaryFilesStayLockedWhileWritten) {
  // Entries long enough to be looked at while they are written (zeros: a
  // small archive all the same).
  const QByteArray zeros(32 * 1024 * 1024, '\0');
  // Three 32 MiB entries of zeros compress to a small archive but take long enough to write that
  // the watch can inspect each temporary file.
  ASSERT_TRUE(MakeZip(archive_, {{"a.kvn", zeros}, {"b.src", zeros}, {"c.txt", zeros}}));
  std::mutex mutex;
  int locked = 0;
  QStringList unlocked;  // free to lock while still under their temporary name
  testsupport::FolderWatch watch(target_, [&](const testsupport::FolderWatch::Change& change) {
    if (!change.Appeared() || !change.name.startsWith(QLatin1String(".zipx-"))) return;
    const QByteArray path = QFile::encodeName(In(change.name));
    // O_NOFOLLOW keeps the probe from following a link planted under a temporary name. O_NONBLOCK
    // keeps open from waiting on the file.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // already renamed: nothing to tell
    struct stat opened {};
    struct stat named {};
    // With LOCK_NB, flock fails at once if the extraction still holds its lock on the file, and
    // such a file counts as locked.
    const bool free = ::fstat(fd, &opened) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // If the lock was free, the file might already have been renamed. Comparing device and inode
    // at the temporary path tells a file still under that name from one that has moved on.
    const bool stillThere =
        ::lstat(path.constData(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
    ::close(fd);
    // locked and unlocked are updated under the mutex, and they are read under the same mutex
    // after Stop.
    std::lock_guard<std::mutex> lock(mutex);
    if (!free) {
      ++locked;
    } else if (stillThere) {
      unlocked << change.name;
    }
  });
  ASSERT_TRUE(watch.IsValid());

  const platform::ZipExtractResult r = platform::ExtractFlat(archive_, target_);
  // The watch is stopped before the results are read, so no callback changes them during the
  // checks.
  watch.Stop();
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(r.written, QStringList({"a.kvn", "b.src", "c.txt"}));
  EXPECT_EQ(Everything(target_), QStringList({"a.kvn", "b.src", "c.txt"}));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_TRUE(unlocked.isEmpty()) << unlocked.join(QLatin1Char(' ')).toStdString();
  // At least one temporary file was seen locked, so the check did not pass on an empty sample.
  EXPECT_GT(locked, 0);
}

}  // namespace
