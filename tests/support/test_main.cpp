// Every test binary runs with a real Qt application (offscreen in CI), so
// widgets, timers and event dispatch behave as in the program, and with the
// program's fonts.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/fonts.h"
#include "support/janela.h"

int main(int argc, char** argv) {
  const QByteArray plataforma = qgetenv("QT_QPA_PLATFORM");
  if (plataforma.isEmpty() || plataforma == "offscreen") {
    // Two monitors side by side, a 1920x1080 primary and a 1280x1024 one to
    // its right, so that the windows fit and their placement across
    // monitors can be seen.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KORVINA_SOURCE_DIR "/tests/support/telas_offscreen.json");
  }
  ::testing::InitGoogleTest(&argc, argv);
  // What GoogleTest left of the command line is what the program sees.
  testsupport::LinhaDeComando& linha = testsupport::LinhaDeComando::Processo();
  QStringList argumentos;
  for (int i = 0; i < argc; ++i) argumentos << QString::fromLocal8Bit(argv[i]);
  linha.Define(argumentos);
  QApplication app(linha.argc(), linha.argv());
  platform::LoadFonts();
  return RUN_ALL_TESTS();
}
