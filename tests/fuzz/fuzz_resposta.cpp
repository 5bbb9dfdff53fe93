// Service replies: any text split into fields and read as a strategy's
// details must neither crash nor give a field count that is not a number.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VarozI/Campos.h"
#include "app/Estrategia.h"

namespace {

bool Decimal(const QString& s) {
  if (s.isEmpty()) return false;
  for (const QChar c : s) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString bar = QStringLiteral("|");

  const QString quantos = PegaCampo(texto, -1, bar);
  if (quantos != QLatin1String("Erro") && !Decimal(quantos)) std::abort();
  if (texto.isEmpty() != (quantos == QLatin1String("Erro"))) std::abort();

  for (const int n : {-1000, -1, 0, 1, 2, 3, 4, 6, 12, 13, 1000, 0x7fffffff}) {
    const QString campo = PegaCampo(texto, n, bar);
    // A field never holds the separator.
    if (n > 0 && campo.contains(bar)) std::abort();
  }
  // Other separators, the empty one included.
  for (const QString& sep : {QString(), QStringLiteral(";"), QStringLiteral("||")}) {
    for (const int n : {-1, 0, 1, 2, 1000}) PegaCampo(texto, n, sep);
  }

  const TEstrategia e = PreencheEstrategia(texto);
  if (e.erro) std::abort();
  NomeEstrategiaSeguro(e.kvn_nome);
  return 0;
}
