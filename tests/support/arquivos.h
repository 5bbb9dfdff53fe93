#pragma once
// Small file helpers that many tests share.
#include <QByteArray>
#include <QString>

namespace testsupport {

// Writes the bytes as the whole file, making missing folders; false when it
// cannot be written.
bool Grava(const QString& caminho, const QByteArray& dados);
// The file's bytes, or "<ausente>" when it cannot be read.
QByteArray Le(const QString& caminho);
// MD5 of the bytes as 32 upper-case hexadecimal digits.
QString Md5(const QByteArray& dados);
// Every daily log file of a program folder (ending in '/'), in name order,
// one after the other.
QString TextoDosLogs(const QString& pasta);

}  // namespace testsupport
