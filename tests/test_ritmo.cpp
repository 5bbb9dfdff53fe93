// The window that judges a running download by the bytes of its latest
// 30 s, fed with made-up times: no clock, no network.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/progress_window.h"

namespace {

using platform::ProgressWindow;
using std::chrono::milliseconds;

constexpr quint64 KiB = 1024;

// Bytes received in all by second t of a transfer.
using Recebidos = std::function<quint64(int t)>;

// Bursts of the given size, the first at second `primeira`, then every
// `intervalo` seconds.
Recebidos Rajadas(quint64 tamanho, int primeira, int intervalo) {
  return [=](int t) { return t < primeira ? 0 : tamanho * static_cast<quint64>((t - primeira) / intervalo + 1); };
}

TEST(JanelaDeProgresso, JulgaOsBytesDosUltimos30Segundos) {
  struct Caso {
    const char* nome;
    Recebidos recebidos;
    int falhaEm;  // first second at which the transfer is stopped; -1: never within 150 s
  };
  const Caso casos[] = {
      {"nada chega", [](int) { return quint64{0}; }, 30},
      {"5 KiB no primeiro segundo, depois nada", [](int t) { return t < 1 ? 0 : 5 * KiB; }, 30},
      {"1 KiB a cada segundo: 30 KiB exatos na janela", [](int t) { return KiB * static_cast<quint64>(t); }, -1},
      {"1000 bytes a cada segundo", [](int t) { return 1000 * static_cast<quint64>(t); }, 30},
      {"8 KiB a cada 22 s", Rajadas(8 * KiB, 1, 22), 30},
      {"29 KiB a cada 25 s", Rajadas(29 * KiB, 1, 25), 31},
      {"40 KiB a cada 25 s", Rajadas(40 * KiB, 1, 25), -1},
      {"1 MiB no primeiro segundo, depois nada", [](int t) { return t < 1 ? 0 : 1024 * KiB; }, 31},
      {"rápido por 60 s, depois 1 KiB a cada 2 s",
       [](int t) { return t <= 60 ? 100 * KiB * static_cast<quint64>(t) : 6000 * KiB + KiB * static_cast<quint64>((t - 60) / 2); },
       90},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const ProgressWindow::Clock::time_point inicio{};
    ProgressWindow janela(milliseconds(30000), 30 * KiB, inicio);
    int falhou = -1;
    // Looked at four times a second, as a transfer in progress is.
    for (int quarto = 0; quarto <= 150 * 4 && falhou < 0; ++quarto) {
      const int t = quarto / 4;
      if (!janela.KeepsPace(inicio + milliseconds(250 * quarto), c.recebidos(t))) falhou = t;
    }
    EXPECT_EQ(falhou, c.falhaEm);
  }
}

}  // namespace
