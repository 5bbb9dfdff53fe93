#include "VarozI/Processos.h"

#include "platform/processes.h"

QStringList listaProcessos;

namespace {

QString MaiusculasAZ(const QString& texto) {
  QString r = texto;
  for (QChar& c : r)
    if (c.unicode() >= 'a' && c.unicode() <= 'z') c = QChar(c.unicode() - 'a' + 'A');
  return r;
}

// The part after the last '\', ':' or '/'.
QString SoArquivo(const QString& exe) {
  qsizetype corte = -1;
  for (const QChar sep : {QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('/')})
    corte = qMax(corte, exe.lastIndexOf(sep));
  return exe.mid(corte + 1);
}

}  // namespace

int ContaProcessos(const QString& nome) {
  listaProcessos.clear();
  const QString procurado = MaiusculasAZ(nome);
  for (const platform::ProcessEntry& p : platform::ProcessSnapshot()) {
    const bool casa = (!p.firstWord.isEmpty() && (MaiusculasAZ(SoArquivo(p.firstWord)) == procurado ||
                                                 MaiusculasAZ(p.firstWord) == procurado)) ||
                      MaiusculasAZ(p.name) == procurado;
    if (casa) listaProcessos.append(QString::number(p.pid));
  }
  return static_cast<int>(listaProcessos.size());
}
