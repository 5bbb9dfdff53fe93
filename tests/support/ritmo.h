#pragma once
// Download limits shortened to a few seconds for the tests, and senders
// with the patterns that put them to the test: steadily slow, in bursts
// whose sum stays below the limit, in bursts above it, and a steady trickle
// just above it.
#include <cstddef>
#include <string>

#include <QtGlobal>

#include "support/https_server.h"

namespace testsupport {

// In place of the program's 30 s and 30 KiB: 24 KiB within every 6 s, that
// is 4 KiB/s on average.
constexpr int janelaCurtaSegundos = 6;
constexpr qint64 bytesPorJanelaCurta = 24 * 1024;

// Sets ajustes().limites to the window above; the rest stays as it is.
void EncurtaJanelaDeDownload();

// How a sender spreads a body over time: pedacos pieces of pedaco bytes,
// with a pause of pausaMs before each (rajadas: between them, the first
// goes at once).
struct Ritmo {
  const char* nome;
  std::size_t pedaco;
  int pausaMs;
  int pedacos;
  bool rajadas;

  std::size_t Tamanho() const { return pedaco * static_cast<std::size_t>(pedacos); }
  // The body (Tamanho() bytes) sent this way, its length announced.
  Reply Envia(std::string corpo) const;
};

// About 330 bytes a second, for 9 s: far below the window from its start.
extern const Ritmo constanteLento;
// 22 KiB at once and then every 6 s, 88 KiB in all: every burst is below
// the window's 24 KiB and a 6-s window never holds two of them, so the
// window fails it. Its 3.7 KiB/s average is below the window's 4 KiB/s,
// yet libcurl's own speed, taken over its last 5 s, stays above 4 KiB/s for
// 5 s of every 6: its low-speed check (below 4 KiB/s for 6 s) never fires.
extern const Ritmo rajadasAbaixoDoLimite;
// 26 KiB at once and then every 3 s, 104 KiB in 9 s: each window holds a
// burst above its 24 KiB.
extern const Ritmo rajadasAcimaDoLimite;
// 6 KiB every second, 54 KiB in 9 s: each window holds 30 KiB or so.
extern const Ritmo gotejandoAcimaDoLimite;

}  // namespace testsupport
