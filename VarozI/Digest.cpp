/*
 * Computes MD5 digests of files and texts as 32 upper-case hex digits. Hexa formats the result of
 * both.
 */
#include "VarozI/Digest.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

QString Hexa(const QByteArray& digest) { return QString::fromLatin1(digest.toHex().toUpper()); }

}  // namespace

std::optional<QString> MD5Arquivo(const QString& arquivo, QString* erro) {
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly)) {
    if (erro) *erro = QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2").arg(arquivo, f.errorString());
    return std::nullopt;
  }
  QCryptographicHash md5(QCryptographicHash::Md5);
  // Reads 1 MiB at a time, so a large file is never held whole. A read of 0 ends the file; a
  // negative one gives no digest and fills erro.
  QByteArray bloco(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 lidos = f.read(bloco.data(), bloco.size());
    if (lidos < 0) {
      if (erro) *erro = QStringLiteral("Erro ao ler o arquivo \"%1\": %2").arg(arquivo, f.errorString());
      return std::nullopt;
    }
    if (lidos == 0) break;
    md5.addData(QByteArrayView(bloco.constData(), lidos));
  }
  return Hexa(md5.result());
}

QString MD5Texto(const QString& texto) {
  QByteArray bytes;
  bytes.reserve(texto.size());
  for (const QChar c : texto) bytes.append(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '?');
  return Hexa(QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
}
