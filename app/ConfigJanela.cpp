// The main window's side of the configuration store: loading into and saving
// from the two windows.
#include <QScreen>

#include <functional>

#include "VarozI/Comum.h"
#include "VarozI/Dialogo.h"
#include "VarozI/Tela.h"
#include "app/ArmazemConfig.h"
#include "app/forms/TfrmConfig.h"
#include "app/forms/TfrmPrincipal.h"
#include "platform/application.h"
#include "platform/monitors.h"

void TfrmPrincipal::IniciaBD() {
  if (!armazem) armazem = std::make_unique<ArmazemConfig>();
  if (armazem->IniciaBD(caminhoexe) == ArmazemConfig::Abertura::FalhouTemp) {
    Mensagem(1, QStringLiteral("Erro"),
             QStringLiteral("Não foi possível criar a pasta temporária: ") +
                 (armazem->caminhodados() + QStringLiteral("temp/")).toHtmlEscaped());
    platform::RequestQuit();
  }
}

void TfrmPrincipal::SalvaConfig(bool salvar) {
  if (!armazem || !frmConfig) return;
  platform::CheckBox* caixas[] = {frmConfig->chkcfg_plataformaok, frmConfig->chkcfg_pataformaexec,
                                  frmConfig->chkcfg_fecharfinal, frmConfig->chkcfg_compacto};
  if (salvar) {
    for (platform::CheckBox* c : caixas) c->Tag = c->isChecked() ? 1 : 0;
    ValoresConfig v;
    v.mleft = x();
    v.mtop = y();
    v.cleft = frmConfig->x();
    v.ctop = frmConfig->y();
    v.plataformaok = caixas[0]->Tag == 1;
    v.pataformaexec = caixas[1]->Tag == 1;
    v.fecharfinal = caixas[2]->Tag == 1;
    v.compacto = caixas[3]->Tag == 1;
    armazem->Salva(v);
    return;
  }
  // Each value is applied as soon as it is read: a load that fails at a
  // column keeps the values applied before it and stops there, without the
  // compact flag and without keeping the windows on screen.
  const CargaConfig carga = armazem->Carrega();
  const ValoresConfig& v = carga.valores;
  const std::function<void()> aplica[CargaConfig::kColunas] = {
      [&] { move(v.mleft, y()); },
      [&] { move(x(), v.mtop); },
      [&] { frmConfig->move(frmConfig->x(), v.ctop); },
      [&] { frmConfig->move(v.cleft, frmConfig->y()); },
      [&] { caixas[0]->setChecked(v.plataformaok); },
      [&] { caixas[1]->setChecked(v.pataformaexec); },
      [&] { caixas[2]->setChecked(v.fecharfinal); },
      [&] { caixas[3]->setChecked(v.compacto); },
  };
  for (int i = 0; i < carga.lidas; ++i) aplica[i]();
  if (!carga.completa()) return;
  if (caixas[3]->isChecked()) modoCompacto = true;
  const QScreen* tela = platform::ScreenHolding(frameGeometry());
  if (!tela) return;
  AjustaNaTela(this, tela->availableGeometry());
  AjustaNaTela(frmConfig, tela->availableGeometry());
}

void TfrmPrincipal::btnConfigClick() {
  SalvaConfig(true);
  frmConfig->pg->setCurrentWidget(frmConfig->pgGeral);
  if (!frmConfig->isVisible()) frmConfig->show();
}
