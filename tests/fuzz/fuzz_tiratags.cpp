// Log texts: removing the tags must end, and must leave no complete tag.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VarozI/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString r = TiraTags(texto);
  const qsizetype abre = r.indexOf(QLatin1Char('<'));
  if (abre >= 0 && r.indexOf(QLatin1Char('>'), abre + 1) >= 0) std::abort();
  // Only text is taken away.
  if (r.size() > texto.size()) std::abort();
  if (!texto.contains(QLatin1Char('<')) && r != texto) std::abort();
  return 0;
}
