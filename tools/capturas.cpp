// Pictures of the program's windows for anyone to look at: the compact strip
// during a run, the main window after a run (without and with the
// administrator panel), the options window and a message dialog.
#include <QApplication>
#include <QDir>
#include <QStyleFactory>

#include <cstdio>

#include "VarozI/Dialogo.h"
#include "app/Logador.h"
#include "app/forms/TfrmConfig.h"
#include "app/forms/TfrmPrincipal.h"
#include "platform/fonts.h"
#include "platform/smooth_dialog.h"

namespace {

bool Salva(QWidget* w, const QString& pasta, const char* nome) {
  QApplication::processEvents();
  const QString arquivo = pasta + QLatin1Char('/') + QLatin1String(nome) + QStringLiteral(".png");
  const bool ok = w->grab().save(arquivo);
  std::printf("%s %s\n", ok ? "saved" : "FAILED", qUtf8Printable(arquivo));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  if (QStyle* estilo = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(estilo);
  platform::LoadFonts();
  const QString pasta = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(pasta);
  bool ok = true;

  frmConfig = new TfrmConfig;
  auto* w = new TfrmPrincipal;
  frmPrincipal = w;
  w->setWindowTitle(QStringLiteral("Korvina v.1.05"));

  // A run in compact mode: the strip names the current strategy and the bar
  // tells how far the run is; the administrator panel stays hidden.
  modoCompacto = true;
  w->LayoutCompacto();
  w->show();
  w->lblKVN->setText(QStringLiteral("Tendência Alta"));
  w->pb->setMaximum(2);
  w->pb->setValue(1);
  ok &= Salva(w, pasta, "principal-compacto");

  // The compact strip before the run names a strategy.
  w->lblKVN->setText(QStringLiteral("Aguarde - Consultando estratégias"));
  w->pb->setValue(0);
  ok &= Salva(w, pasta, "principal-compacto-aguarde");

  // After a run, in the full window (the lines are added once the window is
  // shown, as a run adds them).
  w->MostraPrincipal();
  const auto linha = [w](const char* texto, quint32 cor) { w->LogarKVN(QString::fromUtf8(texto), cor, lgInfo); };
  linha("", cores::nenhuma);
  linha("Aguarde, consultando estratégias.", cores::verde);
  linha("", cores::nenhuma);
  linha("Estratégia: Tendência Alta (1/2)", cores::verde);
  linha("Tendência Alta - início do download", cores::nenhuma);
  linha("Tendência Alta atualizado com sucesso! Versão: 1.05", cores::nenhuma);
  linha("Tendência Alta ativado com Sucesso.", cores::nenhuma);
  linha("Estratégia instalada com sucesso.", cores::nenhuma);
  linha("", cores::nenhuma);
  linha("Estratégia: Reversão (2/2)", cores::verde);
  linha("Erro ao fazer o download o arquivo!", cores::vermelho);
  linha("", cores::nenhuma);
  linha("Concluído: 1/2", cores::verde);
  ok &= Salva(w, pasta, "principal");

  // The same run for a user who administers a strategy: the panel shows
  // below the log with the strategy in its combo.
  w->cbEstrategias->addItem(QStringLiteral("Tendência Alta"));
  w->cbEstrategias->setCurrentIndex(0);
  w->pnlMaster->show();
  ok &= Salva(w, pasta, "principal-administrador");

  frmConfig->chkcfg_plataformaok->setChecked(true);
  frmConfig->show();
  ok &= Salva(frmConfig, pasta, "opcoes");

  platform::SmoothMessageDialog::SetModalAnswerHook([&](platform::SmoothMessageDialog& d) {
    ok &= Salva(&d, pasta, "mensagem");
    return 1;
  });
  Mensagem(1, QStringLiteral("Erro"),
           QStringLiteral("Não foi possível conectar no servidor. Verifique conexão com a Internet."));
  return ok ? 0 : 1;
}
