#include "app/Versao.h"

QString Versao(int nversao) {
  QString texto = QString::number(nversao);
  const qsizetype posicao = texto.size() - 1;  // 1-based position of the point
  texto.insert(posicao < 1 ? 0 : posicao - 1, QLatin1Char('.'));
  return texto;
}
