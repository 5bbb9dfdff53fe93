#pragma once
// How the client's steps report a line: the log view's LogarKVN, or a test.
#include <QString>

#include <functional>

#include "VarozI/Log.h"

// Colours of log lines: 32-bit colour values, red in the low byte.
namespace cores {
constexpr quint32 nenhuma = 0x1FFFFFFF;
constexpr quint32 vermelho = 0x0000FF;
constexpr quint32 verde = 0x8DB580;
constexpr quint32 azulPetroleo = 0x808000;
constexpr quint32 prata = 0xC0C0C0;
constexpr quint32 branco = 0xFFFFFF;
}  // namespace cores

// The longest line that the log view shows; a longer one is cut there and
// ends in "…". The daily log file keeps the whole line.
constexpr qsizetype maxLinhaLog = 1000;
// The longest piece of outside text (a strategy name) shown inside a line
// or a label, so that what follows it stays in view.
constexpr qsizetype maxNomeLog = 255;

// A line is plain text: the log view shows it exactly as it is.
using Logador = std::function<void(const QString& logMsg, quint32 cor, tipoLog lgtipo)>;
