#include "VarozI/Processos.h"

#include <algorithm>

#include "platform/processes.h"

QStringList listaProcessos;

namespace {

// Length to which the kernel cuts a process's name.
constexpr qsizetype maxNomeKernel = 15;

// Only a to z change: accented letters must match exactly.
QString SoAsciiMaiusculo(const QString& texto) {
  QString r = texto;
  for (QChar& c : r) {
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
  }
  return r;
}

// The file name at the end of a command, whether a Linux path or a Windows
// one (a program run under Wine shows "C:\...\profitchart.exe").
QString ParteArquivo(const QString& exe) {
  qsizetype corte = -1;
  for (const QChar sep : {QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('/')})
    corte = std::max(corte, exe.lastIndexOf(sep));
  return exe.mid(corte + 1);
}

}  // namespace

int ContaProcessos(const QString& nome) {
  listaProcessos.clear();
  const auto instantaneo = platform::ProcessSnapshot();
  if (!instantaneo) return 0;
  const QString procurado = SoAsciiMaiusculo(nome);
  for (const platform::ProcessEntry& p : *instantaneo) {
    if (p.exited) continue;
    const QString& exe = p.command;
    // The kernel cuts a process's own name to 15 characters, so a name of
    // that length may be the head of a longer one (profitchart.exe.antigo):
    // it only counts when it cannot have been cut, or when there is no
    // command line to tell.
    const bool nomeInteiro = p.name.size() < maxNomeKernel || exe.isEmpty();
    const bool casa = (!exe.isEmpty() && (SoAsciiMaiusculo(ParteArquivo(exe)) == procurado ||
                                          SoAsciiMaiusculo(exe) == procurado)) ||
                      (nomeInteiro && SoAsciiMaiusculo(p.name) == procurado);
    if (casa) listaProcessos.append(QString::number(p.pid));
  }
  return static_cast<int>(listaProcessos.size());
}
