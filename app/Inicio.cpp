// Start-up and closing of the main window.
#include <QCoreApplication>
#include <QLocale>

#include <cstdio>
#include <cstdlib>

#include "VarozI/VarozI.h"
#include "VarozI/Dialogo.h"
#include "VarozI/Download.h"
#include "app/forms/TfrmConfig.h"
#include "app/forms/TfrmPrincipal.h"
#include "platform/application.h"

// Startup runs in a fixed order: the mode flag and locale, then common settings (a settings error
// is logged), the database, the config form and saved config, the strategy folder, and the server
// greeting. A folder or greeting failure shows a message and asks the application to quit. A
// version mismatch starts the program update and returns. Only after both checks pass is the title
// stamped and the window shown. Closing logs, waits, saves the config with true and quits.
void TfrmPrincipal::FormCreate() {
  const QStringList argumentos = QCoreApplication::arguments();
  // Only the first argument counts, and only the exact text "/compacto"; "/COMPACTO", or the flag
  // in second place, keeps the normal layout.
  modoCompacto = argumentos.size() > 1 && argumentos.at(1) == QLatin1String("/compacto");
  mmLog->clear();
  // Thousands ".", decimals ",", short dates dd/MM/yyyy.
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  nomeSistema = QStringLiteral("Korvina");
  logosVerificados.clear();
  estiloClaro = 0;
  mmLog->Hint.clear();
  IniciaComum(0);
  if (!ajustes().erro.isEmpty()) GravaLog(lgErro, QStringLiteral("Korvina"), ajustes().erro, true);
  IniciaBD();
  if (!frmConfig) frmConfig = new TfrmConfig;
  SalvaConfig(false);
  GravaLog(lgInfo, QStringLiteral("Korvina"), QStringLiteral("Sistema iniciado."), true);

  caminhokvn = caminhoexe + QStringLiteral("KVN/");
  // Strategy files are written and deleted here: a link standing at the
  // folder's name gives way to a real folder.
  if (!CriaPastaReal(caminhokvn)) {
    Mensagem(1, QStringLiteral("ERRO"),
             QStringLiteral("Não foi possível criar o diretório para estratégias: ") + caminhokvn.toHtmlEscaped());
    platform::RequestQuit();
    return;
  }
  Aguarda(50);

  const QString bar = QStringLiteral("|");
  const QString saudacao = ConsultaWeb(RequisicaoKvn(0), true);
  if (PegaCampo(saudacao, 1, bar) != QLatin1String("OK")) {
    Mensagem(1, QStringLiteral("Erro"),
             QStringLiteral("Não foi possível conectar no servidor. Verifique conexão com a Internet."));
    MostraPrincipal();
    platform::RequestQuit();
    return;
  }
  versaos = VersaoPrograma();
  // The local version, passed through SoNumeros, must equal the greeting's field 3 exactly. Any
  // difference starts the update with the configured setup and leaves the window unshown.
  if (SoNumeros(versaos, false) != PegaCampo(saudacao, 3, bar)) {
    AtualizaPrograma(ajustes().servico.setup);
    return;
  }
  setWindowTitle(windowTitle() + QStringLiteral(" v.") + versaos);

  exeProfit.clear();
  pProfit(QString());
  if (modoCompacto) LayoutCompacto();
  show();
  setFocus(Qt::OtherFocusReason);
  if (QWidget* foco = focusWidget()) foco->clearFocus();
  ProcessaMensagens();
  // Atualiza runs only if exeProfit is no longer empty by now. That is after the window is shown
  // and pending events are processed.
  if (!exeProfit.isEmpty()) Atualiza();
}

void TfrmPrincipal::FormClose() {
  GravaLog(lgInfo, QStringLiteral("Fechar"), QStringLiteral("Korvina encerrando"), true);
  Aguarda(150);
  SalvaConfig(true);
  platform::RequestQuit();
  platform::ExitOrHook(3);
}
