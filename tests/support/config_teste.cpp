/*
 * Gives googletest a compact brace form for stored values, and hands out a load's values only when
 * the load read them all.
 */
#include "support/config_teste.h"

void PrintTo(const ValoresConfig& v, std::ostream* os) {
  *os << "{" << v.mleft << "," << v.mtop << "," << v.cleft << "," << v.ctop << "," << v.plataformaok << ","
      << v.pataformaexec << "," << v.fecharfinal << "," << v.compacto << "}";
}

namespace testsupport {

std::optional<ValoresConfig> Completa(const CargaConfig& carga) {
  if (!carga.completa()) return std::nullopt;
  return carga.valores;
}

}  // namespace testsupport
