#include "app/CopiaArquivo.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
  QTemporaryFile saida(QFileInfo(destino).absolutePath() + QStringLiteral("/.kvn-XXXXXX.part"));
  const auto falhaDestino = [&saida](const QString& motivo) {
    ResultadoCopia r;
    r.erroDestino = motivo.isEmpty() ? saida.errorString() : motivo;
    return r;
  };
  if (!saida.open()) return falhaDestino(QString());

  QByteArray bloco(tamanhoBloco, Qt::Uninitialized);
  for (;;) {
    const qint64 lidos = entrada.read(bloco.data(), bloco.size());
    if (lidos < 0) {
      return FalhaOrigem(QStringLiteral("Não foi possível ler o arquivo origem: ") + origem + QStringLiteral(" (") +
                         entrada.errorString() + QStringLiteral(")"));
    }
    if (lidos == 0) break;
    if (saida.write(bloco.constData(), lidos) != lidos) return falhaDestino(QString());
  }
  if (!saida.flush()) return falhaDestino(QString());
  saida.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther);
  if (std::rename(QFile::encodeName(saida.fileName()).constData(), QFile::encodeName(destino).constData()) != 0)
    return falhaDestino(QString::fromLocal8Bit(std::strerror(errno)));
  saida.setAutoRemove(false);
  ResultadoCopia feito;
  feito.copiado = true;
  return feito;
}
