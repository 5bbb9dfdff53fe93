#include "VarozI/Limpeza.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void ApagaPasta(const QString& pasta) {
  QFileInfo info(pasta);
  if (!info.exists() || info.isSymLink() || !info.isDir()) {
    // A link is removed itself, never what it points to.
    if (info.isSymLink()) QFile::remove(pasta);
    return;
  }
  QDir(pasta).removeRecursively();
}

bool CriaPastaReal(const QString& pasta) {
  // Without a trailing separator, so that the checks see a link itself.
  const QString caminho = QDir::cleanPath(pasta);
  if (QFileInfo(caminho).isSymLink()) ApagaPasta(caminho);
  if (!QFileInfo::exists(caminho)) QDir().mkpath(caminho);
  const QFileInfo info(caminho);
  return info.isDir() && !info.isSymLink();
}

namespace {

// Masks read as on Windows: "*.*" takes every name, and "name.*" also the
// name without an extension. Letter case is ignored.
QStringList FiltrosDaMascara(const QString& mascara) {
  if (mascara.endsWith(QStringLiteral(".*"))) return {mascara, mascara.chopped(2)};
  return {mascara};
}

}  // namespace

void ApagaArquivos(const QString& pasta, const QString& mascara) {
  if (QFileInfo(QDir::cleanPath(pasta)).isSymLink()) return;
  QDir dir(pasta);
  const QFileInfoList achados =
      dir.entryInfoList(FiltrosDaMascara(mascara),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& f : achados) {
    if (f.isDir() && !f.isSymLink()) continue;  // folders are never deleted as files
    // Read-only files stay, as they would where the platforms come from.
    if (!f.isSymLink() && !(f.permissions() & QFileDevice::WriteOwner)) continue;
    QFile::remove(f.absoluteFilePath());
  }
}
