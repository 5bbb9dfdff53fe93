// The main window's start-up, compact layout, log view, store and options
// window, run in the test process against the HTTPS test server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScreen>

#include "VarozI/Comum.h"
#include "VarozI/Espera.h"
#include "app/ArmazemConfig.h"
#include "app/Logador.h"
#include "app/forms/TfrmConfig.h"
#include "app/forms/TfrmPrincipal.h"
#include "platform/application.h"
#include "support/https_server.h"
#include "support/janela.h"

using testsupport::HttpsServer;
using testsupport::JanelaTeste;
using testsupport::Reply;

namespace {

class Janela : public ::testing::Test {
 protected:
  void SetUp() override {
    servidor.RouteOperation(0, Reply::Text("OK|x|105"));
    servidor.RouteOperation(1, Reply::Text(""));
  }
  HttpsServer servidor;
};

TEST_F(Janela, SaudacaoMesmaVersaoMostraTituloESemPlataformaEspera) {
  JanelaTeste t(servidor.BaseAddress(), servidor.BaseAddress());
  TfrmPrincipal* w = t.Inicia();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Korvina v.1.05"));
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(platform::QuitRequested());
  EXPECT_TRUE(w->exeProfit.isEmpty());
  // Only the greeting: no platform, so no update run.
  EXPECT_EQ(servidor.RequestCount(), 1u);
  EXPECT_EQ(w->mmLog->count(), 0);
  EXPECT_TRUE(w->pnlTop->isVisible());
  EXPECT_FALSE(w->pnlCompacto->isVisible());
  EXPECT_TRUE(QDir(t.pasta() + "KVN").exists());
  EXPECT_TRUE(t.ArquivoLog().contains("|Korvina|lgInfo|Korvina|Sistema iniciado.\r\n"));
  EXPECT_TRUE(t.dialogos.isEmpty());
}

TEST_F(Janela, SaudacaoRecusadaOuInalcancavelEncerraComMensagem) {
  struct Caso {
    const char* nome;
    bool recusa;
  };
  for (const Caso& c : {Caso{"recusa", true}, Caso{"inalcancavel", false}}) {
    HttpsServer recusa;
    recusa.RouteOperation(0, Reply::Text("ERRO|senha"));
    const QString base = c.recusa ? recusa.BaseAddress() : testsupport::RefusedBaseAddress();
    JanelaTeste t(base, c.recusa ? recusa.BaseAddress() : testsupport::RefusedBaseAddress());
    TfrmPrincipal* w = t.Inicia();
    ASSERT_EQ(t.dialogos.size(), 1) << c.nome;
    EXPECT_EQ(t.dialogos[0],
              QStringLiteral("Erro|<br>Não foi possível conectar no servidor. Verifique conexão com a Internet.<br>"));
    EXPECT_TRUE(platform::QuitRequested()) << c.nome;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Korvina"));
    EXPECT_FALSE(t.ArquivoLog().contains("Korvina encerrando"));
  }
}

TEST_F(Janela, ReservaAssumeQuandoPrincipalFalha) {
  JanelaTeste t(testsupport::RefusedBaseAddress(), servidor.BaseAddress());
  TfrmPrincipal* w = t.Inicia();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Korvina v.1.05"));
  EXPECT_EQ(urlBase, servidor.BaseAddress());
}

TEST_F(Janela, FechamentoGravaLinhaSalvaEPedeCodigo3) {
  JanelaTeste t(servidor.BaseAddress(), servidor.BaseAddress());
  TfrmPrincipal* w = t.Inicia();
  w->move(312, 140);
  frmConfig->chkcfg_fecharfinal->setChecked(true);
  frmConfig->chkcfg_plataformaok->setChecked(false);
  w->close();
  ASSERT_EQ(t.saidas, QList<int>{3});
  EXPECT_TRUE(t.ArquivoLog().contains("|Korvina|lgInfo|Fechar|Korvina encerrando\r\n"));

  // The next start finds what was saved.
  TfrmPrincipal* w2 = t.Inicia();
  EXPECT_TRUE(frmConfig->chkcfg_fecharfinal->isChecked());
  EXPECT_FALSE(frmConfig->chkcfg_plataformaok->isChecked());
  const QRect area = w2->screen()->availableGeometry();
  if (area.contains(QRect(312, 140, w2->frameGeometry().width(), w2->frameGeometry().height())))
    EXPECT_EQ(w2->pos(), QPoint(312, 140));
}

TEST_F(Janela, PrimeiraPartidaCriaUmaLinhaDePadroes) {
  JanelaTeste t(servidor.BaseAddress(), servidor.BaseAddress());
  t.Inicia();
  EXPECT_TRUE(frmConfig->chkcfg_plataformaok->isChecked());
  EXPECT_FALSE(frmConfig->chkcfg_pataformaexec->isChecked());
  EXPECT_FALSE(frmConfig->chkcfg_fecharfinal->isChecked());
  EXPECT_FALSE(frmConfig->chkcfg_compacto->isChecked());
  EXPECT_TRUE(QDir(t.pasta() + "db/temp").exists());
  t.Inicia();  // a second start adds nothing
  ArmazemConfig armazem;
  ASSERT_EQ(armazem.IniciaBD(t.pasta()), ArmazemConfig::Abertura::Aberto);
  const auto linhas = armazem.Consulta(QStringLiteral("select * from tb_config"));
  ASSERT_TRUE(linhas.has_value());
  EXPECT_EQ(linhas->size(), 1);
}

TEST_F(Janela, OpcaoCompactaGuardadaDaFaixaDe40Pixels) {
  JanelaTeste t(servidor.BaseAddress(), servidor.BaseAddress());
  t.Inicia();
  frmConfig->chkcfg_compacto->setChecked(true);
  t.janela()->close();
  TfrmPrincipal* w = t.Inicia();
  EXPECT_TRUE(modoCompacto);
  EXPECT_EQ(w->height(), 40);
  EXPECT_TRUE(w->pnlCompacto->isVisible());
  EXPECT_FALSE(w->pnlTop->isVisible());
  EXPECT_FALSE(w->pnlClient->isVisible());
  EXPECT_EQ(w->imgLogo->parentWidget(), w->pnlCompacto);
  EXPECT_EQ(w->btnConfig->parentWidget(), w->pnlCompacto);
  EXPECT_EQ(w->lblKVN->text(), QStringLiteral("Aguarde - Consultando estratégias"));
  EXPECT_EQ(w->pb->text(), QStringLiteral("0%"));

  w->MostraPrincipal();
  EXPECT_FALSE(modoCompacto);
  EXPECT_TRUE(w->pnlTop->isVisible());
  EXPECT_TRUE(w->pnlClient->isVisible());
  EXPECT_EQ(w->imgLogo->parentWidget(), w->pnlTop);
  const int altura = w->height();
  w->MostraPrincipal();  // compact mode is off: nothing changes
  EXPECT_EQ(w->height(), altura);
}

TEST_F(Janela, VisaoDoLogCoresArquivoEClique) {
  JanelaTeste t(servidor.BaseAddress(), servidor.BaseAddress());
  TfrmPrincipal* w = t.Inicia();
  w->LogarKVN(QStringLiteral("linha <b>simples</b>"), cores::nenhuma, lgInfo);
  w->LogarKVN(QStringLiteral("erro"), cores::vermelho, lgErro);
  w->LogarKVN(QString(), cores::verde, lgInfo);
  w->LogarKVN(QStringLiteral("erro"), cores::vermelho, lgErro);
  const QStringList itens = t.ItensLog();
  ASSERT_EQ(itens.size(), 4);
  EXPECT_EQ(itens[0], QStringLiteral("linha <b>simples</b>"));
  EXPECT_EQ(itens[1], QStringLiteral("<BODY bgcolor=\"#FF0000\">erro</body>"));
  EXPECT_EQ(itens[2], QStringLiteral("<BODY bgcolor=\"#80B58D\"></body>"));
  EXPECT_EQ(platform::HtmlListBox::ItemBackground(itens[1]), QColor(255, 0, 0));
  const QString arquivo = t.ArquivoLog();
  EXPECT_TRUE(arquivo.contains("|Korvina|lgInfo|Korvina|linha simples\r\n"));
  EXPECT_EQ(arquivo.count("|Korvina|lgErro|Korvina|erro\r\n"), 2);
  EXPECT_TRUE(arquivo.contains("|Korvina|lgInfo|Korvina|\r\n"));

  // A click with no link only sets the keep-open flag; with one it opens it.
  w->mmLog->Tag = 0;
  w->mmLogClick();
  EXPECT_EQ(w->mmLog->Tag, 1);
  EXPECT_TRUE(t.abertos.isEmpty());
  w->mmLog->Hint = QStringLiteral("https://parceiros.example.com/parceiros/");
  w->mmLogClick();
  EXPECT_EQ(t.abertos, QStringList{QStringLiteral("https://parceiros.example.com/parceiros/")});
}

TEST(CorHTML, ValoresDeCor) {
  EXPECT_EQ(CorHTML(0x8DB580), QStringLiteral("#80B58D"));
  EXPECT_EQ(CorHTML(255), QStringLiteral("#FF0000"));
  EXPECT_EQ(CorHTML(0x808000), QStringLiteral("#008080"));
  EXPECT_EQ(CorHTML(0xFFFFFF), QStringLiteral("#FFFFFF"));
}

TEST_F(Janela, JanelaDeOpcoesSalvaLimpaEAbreLogs) {
  JanelaTeste t(servidor.BaseAddress(), servidor.BaseAddress());
  TfrmPrincipal* w = t.Inicia();
  EXPECT_FALSE(frmConfig->isVisible());
  w->btnConfig->click();
  EXPECT_TRUE(frmConfig->isVisible());
  EXPECT_EQ(frmConfig->pg->currentWidget(), frmConfig->pgGeral);
  EXPECT_EQ(frmConfig->windowTitle(), QStringLiteral("Configuração"));

  // Clean-up: par, temp and KVN go; db stays.
  for (const char* p : {"par/x", "temp/y", "KVN/z"}) QDir().mkpath(t.pasta() + p);
  frmConfig->PngBitBtn2->click();
  for (const char* p : {"par", "temp", "KVN"}) EXPECT_FALSE(QDir(t.pasta() + p).exists()) << p;
  EXPECT_TRUE(QDir(t.pasta() + "db/temp").exists());
  EXPECT_EQ(t.dialogos.last(), QStringLiteral("Limpeza de arquivos|<br>Limpeza de arquivos temporários concluída<br>"));

  frmConfig->PngBitBtn1->click();
  EXPECT_EQ(t.abertos.last(), t.pasta() + QStringLiteral("Logs"));

  frmConfig->btnSave->click();
  EXPECT_FALSE(frmConfig->isVisible());
}

}  // namespace
