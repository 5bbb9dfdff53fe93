/*
 * Applies the short download window to the settings and defines four sender patterns, each
 * building a Trickle or Bursts reply from its piece size, pause and count.
 */
#include "support/ritmo.h"

#include <utility>

#include "VarozI/Ajustes.h"

namespace testsupport {

void EncurtaJanelaDeDownload() {
  Ajustes curtos = ajustes();
  curtos.limites.downloadJanelaSegundos = janelaCurtaSegundos;
  curtos.limites.downloadBytesPorJanela = bytesPorJanelaCurta;
  DefineAjustes(curtos);
}

Reply Ritmo::Envia(std::string corpo) const {
  return rajadas ? Reply::Bursts(std::move(corpo), pedaco, pausaMs) : Reply::Trickle(std::move(corpo), pedaco, pausaMs);
}

const Ritmo constanteLento{"constante e lento", 100, 300, 30, false};
const Ritmo rajadasAbaixoDoLimite{"em rajadas abaixo do limite", 22 * 1024, 6000, 4, true};
const Ritmo rajadasAcimaDoLimite{"em rajadas acima do limite", 26 * 1024, 3000, 4, true};
// 9 pieces of 6 KiB, each after a 1-second pause: 54 KiB over 9 s.
const Ritmo gotejandoAcimaDoLimite{"gotejando acima do limite", 6 * 1024, 1000, 9, false};

}  // namespace testsupport
