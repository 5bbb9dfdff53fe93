#include "app/CopiaArquivo.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include "platform/replacement_file.h"

namespace {
constexpr qint64 tamanhoBloco = 1 << 20;

ResultadoCopia FalhaOrigem(const QString& motivo) {
  ResultadoCopia r;
  r.erroOrigem = motivo;
  return r;
}
}  // namespace

ResultadoCopia CopiaArquivo(const QString& origem, const QString& destino) {
  const QFileInfo info(origem);
  if (!info.exists()) return {};
  // Directories, pipes and devices are never copied (opening a pipe would
  // block until someone writes into it).
  if (!info.isFile()) return FalhaOrigem(QStringLiteral("O arquivo origem não é um arquivo comum: ") + origem);

  QFile entrada(origem);
  if (!entrada.open(QIODevice::ReadOnly)) {
    return FalhaOrigem(QStringLiteral("Não foi possível abrir o arquivo origem: ") + origem + QStringLiteral(" (") +
                       entrada.errorString() + QStringLiteral(")"));
  }
  // Written beside the target and renamed over it: the platform keeps its old
  // copy until the new one is whole. (No sync to disk: a strategy file is
  // fetched again by the next run if the machine goes down meanwhile.)
  platform::ReplacementFile saida(destino, 0644);
  const auto falhaDestino = [&saida] {
    ResultadoCopia r;
    r.erroDestino = saida.Error();
    return r;
  };
  if (!saida.IsOpen()) return falhaDestino();

  QByteArray bloco(tamanhoBloco, Qt::Uninitialized);
  for (;;) {
    const qint64 lidos = entrada.read(bloco.data(), bloco.size());
    if (lidos < 0) {
      return FalhaOrigem(QStringLiteral("Não foi possível ler o arquivo origem: ") + origem + QStringLiteral(" (") +
                         entrada.errorString() + QStringLiteral(")"));
    }
    if (lidos == 0) break;
    if (!saida.Write(bloco.constData(), lidos)) return falhaDestino();
  }
  if (!saida.SetMode(0644) || !saida.Commit()) return falhaDestino();
  ResultadoCopia feito;
  feito.copiado = true;
  return feito;
}
