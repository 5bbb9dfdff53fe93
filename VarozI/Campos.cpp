/*
 * Reads "|"-separated service replies and digit-only text. PegaCampo counts separators with
 * ContaOcorrencias and walks to the n-th field; SeparaCampos answers the same fields in one split.
 */
#include "VarozI/Campos.h"

// An empty needle would never move pos forward, so it answers 0. Matches don't overlap: "aa" in
// "aaa" counts 1.
int ContaOcorrencias(const QString& procura, const QString& texto) {
  if (procura.isEmpty() || texto.isEmpty()) return 0;
  int total = 0;
  qsizetype pos = 0;
  while ((pos = texto.indexOf(procura, pos)) >= 0) {
    ++total;
    pos += procura.size();
  }
  return total;
}

QString PegaCampo(const QString& texto, int n, const QString& separador) {
  const QString erro = QStringLiteral("Erro");
  if (texto.isEmpty()) return erro;
  QString trabalho = texto;
  // A closing separator gives the last field an end: "a|b" and "a|b|" both hold 2 fields.
  if (!trabalho.endsWith(separador)) trabalho += separador;
  const int quantos = ContaOcorrencias(separador, trabalho);
  if (n < 0) return QString::number(quantos);
  if (n == 0 || n > quantos || separador.isEmpty()) return erro;
  qsizetype inicio = 0;
  // Skips n-1 separators: for "a|b|c|" and n=2, inicio is 2 and fim is 3, giving "b".
  for (int i = 1; i < n; ++i) inicio = trabalho.indexOf(separador, inicio) + separador.size();
  const qsizetype fim = trabalho.indexOf(separador, inicio);
  return trabalho.mid(inicio, fim - inicio);
}

QStringList SeparaCampos(const QString& texto, const QString& separador) {
  if (texto.isEmpty() || separador.isEmpty()) return {};
  QStringList campos = texto.split(separador);
  // A closing separator ends the last field; nothing comes after it.
  if (texto.endsWith(separador)) campos.removeLast();
  return campos;
}

QString SoNumeros(const QString& texto, bool pontuacao) {
  QString resultado;
  for (const QChar c : texto) {
    const ushort u = c.unicode();
    if ((u >= '0' && u <= '9') || (pontuacao && (u == ',' || u == '.'))) resultado += c;
  }
  return resultado;
}
