#pragma once
// Small file helpers that many tests share.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace testsupport {

// Writes the bytes as the whole file, making missing folders; false when it
// cannot be written.
bool Grava(const QString& caminho, const QByteArray& dados);
// The file's bytes, or "<ausente>" when it cannot be read.
QByteArray Le(const QString& caminho);
// A sparse file of that many bytes: no disk cost, and long enough on the
// wire for a test to act while it travels. False when it cannot be made.
bool GravaEsparso(const QString& caminho, qint64 tamanho);
// The inode of the path itself (a link is not followed), 0 when absent.
ino_t Inode(const QString& caminho);
// MD5 of the bytes as 32 upper-case hexadecimal digits.
QString Md5(const QByteArray& dados);
// Every daily log file of a program folder (ending in '/'), in name order,
// one after the other.
QString TextoDosLogs(const QString& pasta);

}  // namespace testsupport
