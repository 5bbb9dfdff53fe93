// Download rate of platform::SftpClient against OpenSSH's own sftp client,
// both fetching the same 100 MB file from the test sshd on loopback.
// Needs root (the sshd fixture), sshpass and sftp. Prints MB/s and the ratio.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/sftp_client.h"
#include "support/sshd_server.h"
#include "arquivo_grande.h"

namespace {

// 10^8 bytes; Rate counts a MB as 10^6 bytes, so 0.5 s gives 200 MB/s.
constexpr qint64 kSize = 100LL * 1000 * 1000;
constexpr int kRuns = 3;

double Rate(qint64 bytes, qint64 nanoseconds) { return (bytes / 1e6) / (nanoseconds / 1e9); }

// Sorts its own copy and takes the element at size/2: the middle of 3 runs, or the upper middle of
// an even count.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testsupport::SshdServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "sshd: %s\n", qPrintable(server.Error()));
    return 1;
  }
  // Written into the sshd's data folder, this is the file the clients fetch as /kvn/big.
  const QString remoteLocal = server.KvnDir() + QStringLiteral("/big");
  if (!MakeBigFile(remoteLocal, kSize)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(remoteLocal));
    return 1;
  }
  QTemporaryDir temp;
  const QString target = temp.filePath(QStringLiteral("big"));

  platform::SshSettings settings;
  settings.host = server.Host();
  settings.port = server.Port();
  settings.user = server.User();
  settings.password = server.Password();
  // A known-hosts file inside the temporary folder, fresh for each benchmark.
  settings.knownHostsFile = temp.filePath(QStringLiteral("known_hosts"));
  settings.timeoutSeconds = 40;

  std::vector<double> ours, oursTransfer, openssh;
  for (int run = 1; run <= kRuns; ++run) {
    // Removing the target first keeps a copy from an earlier run from passing the size check.
    QFile::remove(target);
    QElapsedTimer whole;
    // whole spans connect, download and disconnect; transfer, started after Connect, spans
    // Download alone.
    whole.start();
    platform::SftpClient client;
    if (!client.Connect(settings)) {
      std::fprintf(stderr, "connect: %s\n", qPrintable(client.Error()));
      return 1;
    }
    QElapsedTimer transfer;
    transfer.start();
    if (!client.Download(QStringLiteral("/kvn/big"), target)) {
      std::fprintf(stderr, "download: %s\n", qPrintable(client.Error()));
      return 1;
    }
    const qint64 transferNs = transfer.nsecsElapsed();
    client.Disconnect();
    const qint64 wholeNs = whole.nsecsElapsed();
    // The size is checked after both timers stop, so the check is not timed.
    if (QFileInfo(target).size() != kSize) {
      std::fprintf(stderr, "SftpClient: wrong size\n");
      return 1;
    }
    ours.push_back(Rate(kSize, wholeNs));
    oursTransfer.push_back(Rate(kSize, transferNs));
    std::printf("run %d  SftpClient  %8.1f MB/s (connect+download+close), %8.1f MB/s (download only)\n", run,
                ours.back(), oursTransfer.back());
  }

  // The batch file holds the single get command that sftp -b runs.
  QFile batch(temp.filePath(QStringLiteral("batch")));
  if (!batch.open(QIODevice::WriteOnly)) return 1;
  batch.write(QStringLiteral("get /kvn/big %1\n").arg(target).toUtf8());
  batch.close();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SSHPASS"), server.Password());  // -e: not on the command line
  for (int run = 1; run <= kRuns; ++run) {
    QFile::remove(target);
    QProcess sftp;
    sftp.setProcessEnvironment(env);
    // Stdout and stderr are merged, so a failure message carries sftp's errors.
    sftp.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer whole;
    whole.start();
    // BatchMode=no lets sshpass answer the password prompt despite -b. Host-key checking is off
    // and its keys go to a separate file in the temporary folder, so no prompt stops the run.
    sftp.start(
        QStringLiteral("sshpass"),
        {QStringLiteral("-e"), QStringLiteral("sftp"), QStringLiteral("-q"), QStringLiteral("-o"),
         QStringLiteral("BatchMode=no"), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
         QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + temp.filePath(QStringLiteral("ssh_known")),
         QStringLiteral("-P"), QString::number(server.Port()), QStringLiteral("-b"), batch.fileName(),
         QStringLiteral("kvnftp@127.0.0.1")});
    // Waits up to 600 s; a timeout or a nonzero exit ends the benchmark.
    if (!sftp.waitForFinished(600000) || sftp.exitCode() != 0) {
      std::fprintf(stderr, "sftp failed: %s\n", sftp.readAll().constData());
      return 1;
    }
    const qint64 wholeNs = whole.nsecsElapsed();
    if (QFileInfo(target).size() != kSize) {
      std::fprintf(stderr, "sftp: wrong size\n");
      return 1;
    }
    openssh.push_back(Rate(kSize, wholeNs));
    std::printf("run %d  OpenSSH sftp %8.1f MB/s (connect+download+close)\n", run, openssh.back());
  }

  // The ratio compares whole sessions on both sides; the download-only median is printed for
  // SftpClient alone.
  const double a = Median(ours), b = Median(openssh);
  std::printf("\nmedian of %d runs, %lld MB file, whole session each:\n", kRuns, kSize / 1000000);
  std::printf("  SftpClient   %8.1f MB/s (download only %.1f MB/s)\n", a, Median(oursTransfer));
  std::printf("  OpenSSH sftp %8.1f MB/s\n", b);
  std::printf("  ratio        %8.2f\n", a / b);
  return 0;
}
