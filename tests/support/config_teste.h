#pragma once
// The stored configuration in tests: readable values in failure messages,
// and the values of a load.
#include <optional>
#include <ostream>

#include "app/ArmazemConfig.h"

// Found by argument lookup, so it sits beside the type.
void PrintTo(const ValoresConfig& v, std::ostream* os);

namespace testsupport {

// The values of a load that read every column; empty when it stopped early.
std::optional<ValoresConfig> Completa(const CargaConfig& carga);

}  // namespace testsupport
