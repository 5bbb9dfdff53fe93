/*
 * Implements the shared file helpers with Qt file classes, plus lstat for the inode. Each helper
 * stands alone and keeps no state between calls.
 */
#include "support/arquivos.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace testsupport {

bool Grava(const QString& caminho, const QByteArray& dados) {
  // The result of mkpath is not checked; a folder that cannot be made shows up as the open below
  // failing.
  QDir().mkpath(QFileInfo(caminho).absolutePath());
  QFile f(caminho);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(dados) == dados.size();
}

QByteArray Le(const QString& caminho) {
  QFile f(caminho);
  // Because a missing file yields these marker bytes, it never compares equal to an empty file.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

bool GravaEsparso(const QString& caminho, qint64 tamanho) {
  QFile f(caminho);
  // Growing a freshly truncated file with resize writes no data, which leaves the file sparse.
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(tamanho);
}

ino_t Inode(const QString& caminho) {
  struct stat st {};
  // lstat, not stat, so a symbolic link gives its own inode; any failure gives 0.
  return ::lstat(QFile::encodeName(caminho).constData(), &st) == 0 ? st.st_ino : 0;
}

QString Md5(const QByteArray& dados) {
  return QString::fromLatin1(QCryptographicHash::hash(dados, QCryptographicHash::Md5).toHex().toUpper());
}

QString TextoDosLogs(const QString& pasta) {
  QString texto;
  const QDir logs(pasta + QStringLiteral("Logs"));
  // Only regular files matching *.log, sorted by name, so the text comes in the same order on
  // every run.
  for (const QString& nome : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
    QFile f(logs.filePath(nome));
    // A log file that cannot be opened is skipped without a sign.
    if (f.open(QIODevice::ReadOnly)) texto += QString::fromUtf8(f.readAll());
  }
  return texto;
}

}  // namespace testsupport
