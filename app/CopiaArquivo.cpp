#include "app/CopiaArquivo.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
constexpr qint64 tamanhoBloco = 1 << 20;
}

ResultadoCopia CopiaArquivo(const QString& origem, const QString& destino) {
  const QFileInfo info(origem);
  if (!info.exists()) return {};
  // Directories, pipes and devices are never copied (opening a pipe would
  // block until someone writes into it).
  if (!info.isFile()) return {false, QStringLiteral("O arquivo origem não é um arquivo comum: ") + origem};

  QFile entrada(origem);
  if (!entrada.open(QIODevice::ReadOnly)) {
    return {false, QStringLiteral("Não foi possível abrir o arquivo origem: ") + origem + QStringLiteral(" (") +
                       entrada.errorString() + QStringLiteral(")")};
  }
  QSaveFile saida(destino);
  if (!saida.open(QIODevice::WriteOnly)) return {};

  QByteArray bloco(tamanhoBloco, Qt::Uninitialized);
  for (;;) {
    const qint64 lidos = entrada.read(bloco.data(), bloco.size());
    if (lidos < 0) {
      saida.cancelWriting();
      return {false, QStringLiteral("Não foi possível ler o arquivo origem: ") + origem + QStringLiteral(" (") +
                         entrada.errorString() + QStringLiteral(")")};
    }
    if (lidos == 0) break;
    if (saida.write(bloco.constData(), lidos) != lidos) {
      saida.cancelWriting();
      return {};
    }
  }
  return {saida.commit(), {}};
}
