// Digest rate of MD5Arquivo against coreutils' md5sum on the same 100 MB
// file (best of three each, file in the page cache). Prints MB/s and the ratio.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

#include "VarozI/Digest.h"
#include "arquivo_grande.h"

namespace {

// Decimal megabytes: 10^8 bytes, which Rate divides by 10^6, so 0.5 s gives 200 MB/s.
constexpr qint64 kSize = 100LL * 1000 * 1000;
constexpr int kRuns = 3;

double Rate(qint64 nanoseconds) { return (kSize / 1e6) / (nanoseconds / 1e9); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir temp;
  const QString file = temp.filePath(QStringLiteral("big"));
  if (!temp.isValid() || !MakeBigFile(file, kSize)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return 1;
  }

  // -1 marks no run yet; each loop keeps the fastest of its kRuns times.
  qint64 ours = -1, theirs = -1;
  QString ourDigest, theirDigest;
  for (int run = 1; run <= kRuns; ++run) {
    QElapsedTimer clock;
    clock.start();
    QString erro;
    const std::optional<QString> d = MD5Arquivo(file, &erro);
    const qint64 ns = clock.nsecsElapsed();
    if (!d) {
      std::fprintf(stderr, "MD5Arquivo: %s\n", qPrintable(erro));
      return 1;
    }
    ourDigest = *d;
    if (ours < 0 || ns < ours) ours = ns;
  }
  for (int run = 1; run <= kRuns; ++run) {
    QProcess md5sum;
    QElapsedTimer clock;
    clock.start();
    md5sum.start(QStringLiteral("md5sum"), {file});
    // Up to 120 s per run; a timeout or a nonzero exit ends the benchmark.
    if (!md5sum.waitForFinished(120000) || md5sum.exitCode() != 0) {
      std::fprintf(stderr, "md5sum failed\n");
      return 1;
    }
    const qint64 ns = clock.nsecsElapsed();
    // md5sum prints the hex digest first, so its first 32 characters are taken and upper-cased
    // before the comparison.
    theirDigest = QString::fromLatin1(md5sum.readAllStandardOutput().left(32)).toUpper();
    if (theirs < 0 || ns < theirs) theirs = ns;
  }
  // Only the digests of each side's last run are compared; a mismatch ends with exit code 1 and
  // prints no rates.
  if (ourDigest != theirDigest) {
    std::fprintf(stderr, "digests differ: %s vs %s\n", qPrintable(ourDigest), qPrintable(theirDigest));
    return 1;
  }
  std::printf("best of %d, %lld MB file:\n", kRuns, kSize / 1000000);
  std::printf("  MD5Arquivo %8.1f MB/s\n", Rate(ours));
  std::printf("  md5sum     %8.1f MB/s (process start included)\n", Rate(theirs));
  // Above 1 means MD5Arquivo digests faster than md5sum, whose time includes starting the process.
  std::printf("  ratio      %8.2f\n", Rate(ours) / Rate(theirs));
  return 0;
}
