// kvn_servico_local: a local stand-in of the maker's web service, so that
// Korvina can be run and tested end to end on one machine.
#include <QGuiApplication>

#include <cstdio>

#include "logo.h"
#include "opcoes.h"
#include "servidor.h"

int main(int argc, char* argv[]) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const OpcoesLidas lidas = LeOpcoes(args);
  if (!lidas.opcoes) {
    std::fprintf(stderr, "kvn_servico_local: %s\n(--help para ajuda)\n", qPrintable(lidas.erro));
    return 2;
  }
  const Opcoes& opcoes = *lidas.opcoes;
  if (opcoes.ajuda) {
    std::fputs(TextoAjuda().toUtf8().constData(), stdout);
    return 0;
  }

  if (!opcoes.geraLogo.isEmpty()) {
    // Drawing text needs a GUI application; no display is needed for it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString erro;
    const QString texto = opcoes.textoLogo.isEmpty() ? QStringLiteral("Parceiro") : opcoes.textoLogo;
    if (!GeraLogo(opcoes.geraLogo, texto, &erro)) {
      std::fprintf(stderr, "kvn_servico_local: %s\n", qPrintable(erro));
      return 1;
    }
    return 0;
  }

  QString erro;
  const auto senha = LeSenha(opcoes, &erro);
  if (!senha) {
    std::fprintf(stderr, "kvn_servico_local: %s\n", qPrintable(erro));
    return 2;
  }
  return Serve(opcoes, *senha);
}
