// The main window's start-up, compact layout, log view, store and options
// window, run in the test process against the HTTPS test server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QTextDocument>

#include "VarozI/Comum.h"
#include "VarozI/Espera.h"
#include "app/ArmazemConfig.h"
#include "app/Logador.h"
#include "app/forms/TfrmConfig.h"
#include "app/forms/TfrmPrincipal.h"
#include "platform/application.h"
#include "platform/fonts.h"
#include "platform/paths.h"
#include "platform/smooth_dialog.h"
#include "platform/widgets.h"
#include "support/https_server.h"
#include "support/arquivos.h"
#include "support/config_teste.h"
#include "support/janela.h"
#include "support/service_ini.h"
#include "support/vigia.h"

using testsupport::HttpsServer;
using testsupport::JanelaTeste;
using testsupport::Reply;

namespace {

// What the table holds now, read by a store of its own on the same folder.
std::optional<ValoresConfig> Guardado(const JanelaTeste& t) {
  ArmazemConfig armazem;
  if (armazem.IniciaBD(t.pasta()) != ArmazemConfig::Abertura::Aberto) return std::nullopt;
  return testsupport::Completa(armazem.Carrega());
}

ValoresConfig Valores(QPoint principal, QPoint opcoes, bool a, bool b, bool c, bool d) {
  ValoresConfig v;
  v.mleft = principal.x(), v.mtop = principal.y(), v.cleft = opcoes.x(), v.ctop = opcoes.y();
  v.plataformaok = a, v.pataformaexec = b, v.fecharfinal = c, v.compacto = d;
  return v;
}

// The main window laid out in full: no strip, the top panel with both
// buttons and the log view.
void EsperaLayoutCompleto(TfrmPrincipal* w) {
  EXPECT_FALSE(modoCompacto);
  EXPECT_TRUE(w->pnlTop->isVisible());
  EXPECT_TRUE(w->pnlClient->isVisible());
  EXPECT_TRUE(w->mmLog->isVisible());
  EXPECT_TRUE(w->btnAtualiza->isVisible());
  EXPECT_FALSE(w->pnlCompacto->isVisible());
  EXPECT_EQ(w->imgLogo->parentWidget(), w->pnlTop);
  EXPECT_EQ(w->btnConfig->parentWidget(), w->pnlTop);
  EXPECT_EQ(w->size(), QSize(757, 412));
}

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
  frmConfig->move(1000, 300);
  frmConfig->chkcfg_fecharfinal->setChecked(true);
  frmConfig->chkcfg_plataformaok->setChecked(false);
  w->close();
  ASSERT_EQ(t.saidas, QList<int>{3});
  EXPECT_TRUE(t.ArquivoLog().contains("|Korvina|lgInfo|Fechar|Korvina encerrando\r\n"));

  // The next start finds what was saved, both windows where they were (each
  // fits the test screen, so keeping them on screen does not move them).
  TfrmPrincipal* w2 = t.Inicia();
  EXPECT_TRUE(frmConfig->chkcfg_fecharfinal->isChecked());
  EXPECT_FALSE(frmConfig->chkcfg_plataformaok->isChecked());
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_TRUE(area.contains(QRect(QPoint(312, 140), w2->frameGeometry().size()))) << "test screen too small";
  ASSERT_TRUE(area.contains(QRect(QPoint(1000, 300), frmConfig->frameGeometry().size()))) << "test screen too small";
  EXPECT_EQ(w2->pos(), QPoint(312, 140));
  EXPECT_EQ(frmConfig->pos(), QPoint(1000, 300));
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
  // A line is plain text: what looks like markup is shown, and written, as it is.
  EXPECT_EQ(itens[0], QStringLiteral("linha &lt;b&gt;simples&lt;/b&gt;"));
  EXPECT_EQ(w->mmLog->ItemShownText(0), QStringLiteral("linha <b>simples</b>"));
  EXPECT_EQ(itens[1], QStringLiteral("<BODY bgcolor=\"#FF0000\">erro</body>"));
  EXPECT_EQ(itens[2], QStringLiteral("<BODY bgcolor=\"#80B58D\"></body>"));
  EXPECT_EQ(platform::HtmlListBox::ItemBackground(itens[1]), QColor(255, 0, 0));
  const QString arquivo = t.ArquivoLog();
  EXPECT_TRUE(arquivo.contains("|Korvina|lgInfo|Korvina|linha <b>simples</b>\r\n"));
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

// Text from outside the program in a line of the view: shown exactly as it
// is (no markup of its own is read, no file it names is opened), cut at
// 1,000 characters when it is longer, and kept whole as it is, on one line,
// in the log file.
TEST_F(Janela, LinhaDeForaMostradaEGravadaComoE) {
  testsupport::FiguraVigiada figura;
  ASSERT_TRUE(figura.Valida());
  JanelaTeste t(servidor.BaseAddress(), servidor.BaseAddress());
  TfrmPrincipal* w = t.Inicia();
  QString tabelas;
  for (int i = 0; i < 15; ++i) tabelas += QStringLiteral("<table><tr><td>");
  const QString longa(20000, QLatin1Char('x'));
  // What a long line says past the cut stays in the file only.
  const QString motivo = QStringLiteral("Longa Erro no download:") + QString(3000, QLatin1Char('y')) +
                         QStringLiteral(": <b>motivo</b> &amp;\r\nno fim");
  struct Caso {
    QString linha;
    quint32 cor;
    QString vista;    // what the view shows
    QString gravada;  // the text field of the file's line
  };
  const QString img = QStringLiteral("<img src=\"") + figura.CaminhoEmEntidades() + QStringLiteral("\">");
  const QString imgDireta = QStringLiteral("Erro: <img src=\"") + figura.Caminho() + QStringLiteral("\">");
  const Caso casos[] = {
      {QStringLiteral("Alta & Baixa"), cores::nenhuma, QStringLiteral("Alta & Baixa"), QStringLiteral("Alta & Baixa")},
      {QStringLiteral("Alta &amp; Baixa"), cores::verde, QStringLiteral("Alta &amp; Baixa"),
       QStringLiteral("Alta &amp; Baixa")},
      {img, cores::verde, img, img},
      {imgDireta, cores::vermelho, imgDireta, imgDireta},
      {tabelas + QStringLiteral("fim"), cores::nenhuma, tabelas + QStringLiteral("fim"), tabelas + QStringLiteral("fim")},
      {QStringLiteral("</body><BODY bgcolor=\"#000000\">preto"), cores::vermelho,
       QStringLiteral("</body><BODY bgcolor=\"#000000\">preto"), QStringLiteral("</body><BODY bgcolor=\"#000000\">preto")},
      {QStringLiteral("Linha1\r\nLinha2"), cores::nenhuma, QStringLiteral("Linha1 Linha2"),
       QStringLiteral("Linha1  Linha2")},
      {longa, cores::nenhuma, longa.left(1000) + QStringLiteral("…"), longa},
      {motivo, cores::vermelho, motivo.left(1000) + QStringLiteral("…"),
       QStringLiteral("Longa Erro no download:") + QString(3000, QLatin1Char('y')) +
           QStringLiteral(": <b>motivo</b> &amp;  no fim")},
  };
  for (const Caso& c : casos) w->LogarKVN(c.linha, c.cor, lgInfo);

  ASSERT_EQ(w->mmLog->count(), static_cast<int>(std::size(casos)));
  const QString arquivo = t.ArquivoLog();
  for (int i = 0; i < w->mmLog->count(); ++i) {
    const Caso& c = casos[i];
    SCOPED_TRACE(c.linha.left(60).toStdString());
    EXPECT_EQ(w->mmLog->ItemShownText(i), c.vista);
    EXPECT_EQ(platform::HtmlListBox::ItemBackground(w->mmLog->ItemText(i)),
              c.cor == cores::nenhuma ? QColor() : platform::ColorFromValue(c.cor));
    EXPECT_TRUE(arquivo.contains(QStringLiteral("|Korvina|lgInfo|Korvina|") + c.gravada + QStringLiteral("\r\n")));
  }
  // Every file line is whole: a date at the start of each.
  for (const QString& linha : arquivo.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    EXPECT_TRUE(linha == QLatin1String("Log start") || linha.contains(QStringLiteral("|Korvina|"))) << linha.toStdString();
  w->mmLog->grab();
  EXPECT_FALSE(figura.FoiAberta());
}

// The list itself never reads a resource that an item names, whatever the
// item's markup.
TEST(ListaHtml, NenhumRecursoLido) {
  testsupport::FiguraVigiada figura;
  ASSERT_TRUE(figura.Valida());
  const QString f = figura.Caminho();
  const QString itens[] = {
      QStringLiteral("<img src=\"%1\">").arg(f),
      QStringLiteral("<img src=\"file://%1\" width=10 height=10>").arg(f),
      QStringLiteral("<BODY bgcolor=\"#FF0000\"><img src=\"%1\"></body>").arg(f),
      QStringLiteral("<table background=\"%1\"><tr><td>x</td></tr></table>").arg(f),
      QStringLiteral("<p style=\"background-image: url(%1)\">x</p>").arg(f),
      QStringLiteral("<link rel=\"stylesheet\" href=\"%1\">x").arg(f),
  };
  platform::HtmlListBox lista(nullptr);
  lista.resize(400, 300);
  for (const QString& item : itens) lista.AddItem(item);
  lista.show();
  lista.grab();
  for (int i = 0; i < lista.count(); ++i) lista.ItemShownText(i);
  EXPECT_FALSE(figura.FoiAberta());
}

// Start-up messages name folders of the disk: a folder whose name looks like
// markup is shown as it is.
TEST_F(Janela, MensagensDaPartidaMostramAPastaComoE) {
  JanelaTeste t(servidor.BaseAddress(), servidor.BaseAddress());
  const QString pasta = t.pasta() + QStringLiteral("a<b>&amp;c/");
  ASSERT_TRUE(QDir().mkpath(pasta));
  ASSERT_TRUE(testsupport::WriteServiceIni(pasta, servidor.BaseAddress(), servidor.BaseAddress()));
  // Neither the temporary folder nor the strategy folder can be made.
  ASSERT_TRUE(testsupport::Grava(pasta + QStringLiteral("db/temp"), "x"));
  ASSERT_TRUE(testsupport::Grava(pasta + QStringLiteral("KVN"), "x"));
  platform::OverrideExecutableFolder(pasta);
  t.Inicia();
  QStringList vistos;
  for (const QString& d : t.dialogos) {
    QTextDocument doc;
    doc.setHtml(d.section(QLatin1Char('|'), 1));
    vistos << doc.toPlainText().trimmed();
  }
  EXPECT_EQ(vistos, (QStringList{QStringLiteral("Não foi possível criar a pasta temporária: ") + pasta +
                                     QStringLiteral("db/temp/"),
                                 QStringLiteral("Não foi possível criar o diretório para estratégias: ") + pasta +
                                     QStringLiteral("KVN/")}));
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
  // "Opções" stores both windows' places and the boxes before it shows the window.
  w->move(321, 123);
  frmConfig->move(640, 210);
  frmConfig->chkcfg_pataformaexec->setChecked(true);
  w->btnConfig->click();
  EXPECT_TRUE(frmConfig->isVisible());
  EXPECT_EQ(frmConfig->pg->currentWidget(), frmConfig->pgGeral);
  EXPECT_EQ(frmConfig->windowTitle(), QStringLiteral("Configuração"));
  EXPECT_EQ(Guardado(t), Valores({321, 123}, {640, 210}, true, true, false, false));

  // Clean-up: par, temp and KVN go; db stays.
  for (const char* p : {"par/x", "temp/y", "KVN/z"}) QDir().mkpath(t.pasta() + p);
  frmConfig->PngBitBtn2->click();
  for (const char* p : {"par", "temp", "KVN"}) EXPECT_FALSE(QDir(t.pasta() + p).exists()) << p;
  EXPECT_TRUE(QDir(t.pasta() + "db/temp").exists());
  EXPECT_EQ(t.dialogos.last(), QStringLiteral("Limpeza de arquivos|<br>Limpeza de arquivos temporários concluída<br>"));

  frmConfig->PngBitBtn1->click();
  EXPECT_EQ(t.abertos.last(), t.pasta() + QStringLiteral("Logs"));

  // "Salvar e fechar" stores what changed since, then hides the window.
  frmConfig->move(700, 250);
  frmConfig->chkcfg_plataformaok->setChecked(false);
  frmConfig->chkcfg_fecharfinal->setChecked(true);
  frmConfig->chkcfg_compacto->setChecked(true);
  frmConfig->btnSave->click();
  EXPECT_FALSE(frmConfig->isVisible());
  EXPECT_EQ(Guardado(t), Valores({321, 123}, {700, 250}, false, true, true, true));
}

// Only the exact first argument "/compacto" asks for the strip; any other
// spelling, or the switch in second place, gives the full layout.
TEST_F(Janela, SoOPrimeiroArgumentoExatoPedeAFaixa) {
  struct Caso {
    QStringList argumentos;
    bool compacto;
  };
  const Caso casos[] = {
      {{QStringLiteral("/COMPACTO")}, false},
      {{QStringLiteral("/Compacto")}, false},
      {{QStringLiteral("x"), QStringLiteral("/compacto")}, false},
      {{}, false},
      {{QStringLiteral("/compacto")}, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.argumentos.join(QLatin1Char(' ')).toStdString());
    JanelaTeste t(servidor.BaseAddress(), servidor.BaseAddress());
    TfrmPrincipal* w = t.Inicia(c.argumentos);
    ASSERT_TRUE(w->isVisible());
    if (c.compacto) {
      EXPECT_TRUE(modoCompacto);
      EXPECT_TRUE(w->pnlCompacto->isVisible());
      EXPECT_FALSE(w->pnlTop->isVisible());
      EXPECT_EQ(w->height(), 40);
    } else {
      EsperaLayoutCompleto(w);
    }
  }
}

// A load that fails at a column keeps what it applied before it, in the
// load's order, and stops there: no compact flag, nothing kept on screen.
TEST_F(Janela, CargaQueFalhaNumaColunaGuardaOQueJaAplicou) {
  JanelaTeste t(servidor.BaseAddress(), servidor.BaseAddress());
  t.Inicia();
  {
    platform::SqlDatabase db;
    ASSERT_TRUE(db.Open(t.pasta() + QStringLiteral("db/DadosD.sqlite")).isEmpty());
    // The main window far right of every monitor, the options window on the
    // primary one; cfg_fecharfinal holds no number.
    ASSERT_TRUE(db.Execute(QStringLiteral("update tb_config set cfg_mleft = 6000, cfg_mtop = 60, cfg_cleft = 30, "
                                          "cfg_ctop = 40, cfg_plataformaok = 0, cfg_pataformaexec = 1, "
                                          "cfg_fecharfinal = 'sim', cfg_compacto = 1"))
                    .ok());
  }
  TfrmPrincipal* w = t.Inicia();
  EXPECT_EQ(w->pos(), QPoint(6000, 60));
  EXPECT_EQ(frmConfig->pos(), QPoint(30, 40));
  EXPECT_FALSE(frmConfig->chkcfg_plataformaok->isChecked());
  EXPECT_TRUE(frmConfig->chkcfg_pataformaexec->isChecked());
  // Not read: the boxes keep their design state, and compact mode is not asked for.
  EXPECT_FALSE(frmConfig->chkcfg_fecharfinal->isChecked());
  EXPECT_FALSE(frmConfig->chkcfg_compacto->isChecked());
  EsperaLayoutCompleto(w);
  EXPECT_EQ(t.ArquivoLog().count(QStringLiteral("|lgErro|Erro config|")), 1);
}

// At creation the options window is centred on the primary monitor's full
// size by its outer size, frame included.
TEST_F(Janela, OpcoesCentradasPeloTamanhoExterno) {
  TfrmConfig janela;
  const QPoint criada = janela.pos();
  janela.show();
  QApplication::processEvents();
  const QRect fora = janela.frameGeometry();
  ASSERT_GT(fora.width(), janela.width()) << "the test platform gives windows a frame";
  ASSERT_GT(fora.height(), janela.height());
  EXPECT_EQ(fora.topLeft(), criada);
  const QSize tela = QGuiApplication::primaryScreen()->size();
  EXPECT_EQ(criada, QPoint((tela.width() - fora.width()) / 2, (tela.height() - fora.height()) / 2));
}

// Shown while it lies on another monitor than the main window, the options
// window moves onto the main window's at the same offset from its corner,
// pulled back so that its right and bottom edges stay on it.
TEST_F(Janela, OpcoesMostradasNoMonitorDaJanelaPrincipal) {
  const QList<QScreen*> telas = QGuiApplication::screens();
  ASSERT_GE(telas.size(), 2) << "the test platform has two monitors";
  const QRect a = telas[0]->geometry();
  const QRect b = telas[1]->geometry();
  ASSERT_EQ(b.topLeft(), QPoint(a.right() + 1, a.top()));  // b to the right of a

  JanelaTeste t(servidor.BaseAddress(), servidor.BaseAddress());
  TfrmPrincipal* w = t.Inicia();
  const QSize fora = frmConfig->frameGeometry().size();
  struct Caso {
    const char* nome;
    QPoint principal;  // main window, relative to monitor b's corner (negative: on a)
    QPoint opcoes;     // options window before it is shown, absolute
    QPoint esperado;   // where it is shown, absolute
  };
  const Caso casos[] = {
      {"a para b, mesma distancia", {80, 100}, {300, 200}, b.topLeft() + QPoint(300, 200)},
      {"a para b, puxada pela base", {80, 100}, {300, b.height() - 100}, {b.left() + 300, b.bottom() + 1 - fora.height()}},
      {"a para b, puxada pela direita", {80, 100}, {a.width() - fora.width() - 10, 10},
       {b.right() + 1 - fora.width(), b.top() + 10}},
      {"b para a", {-a.width() + 50, 50}, b.topLeft() + QPoint(1000, 900), {1000, a.bottom() + 1 - fora.height()}},
      {"ja no monitor da principal", {-a.width() + 50, 50}, {400, 300}, {400, 300}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    frmConfig->hide();
    w->move(b.topLeft() + c.principal);
    frmConfig->move(c.opcoes);
    w->btnConfig->click();
    EXPECT_TRUE(frmConfig->isVisible());
    EXPECT_EQ(frmConfig->pos(), c.esperado);
  }
  // Already shown: "Opções" leaves it where it is.
  w->move(b.topLeft() + QPoint(80, 100));
  frmConfig->move(350, 260);
  w->btnConfig->click();
  EXPECT_EQ(frmConfig->pos(), QPoint(350, 260));
}

// Tab runs from "Salvar e fechar" to the pager, then through its page:
// "Abrir pasta de Logs", the three option boxes, "Excluir arquivos
// temporários" and the compact box.
TEST_F(Janela, OrdemDeTabulacaoDasOpcoes) {
  TfrmConfig janela;
  janela.show();
  QApplication::processEvents();
  janela.activateWindow();
  QApplication::processEvents();
  janela.btnSave->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), janela.btnSave);
  QStringList ordem;
  for (int i = 0; i < 8; ++i) {
    QWidget* foco = QApplication::focusWidget();
    ASSERT_NE(foco, nullptr);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(foco, &tab);
    foco = QApplication::focusWidget();
    ASSERT_NE(foco, nullptr);
    ordem << (foco == janela.pg->tabBar() ? janela.pg->objectName() : foco->objectName());
  }
  EXPECT_EQ(ordem, QStringList({"pg", "PngBitBtn1", "chkcfg_plataformaok", "chkcfg_pataformaexec",
                                "chkcfg_fecharfinal", "PngBitBtn2", "chkcfg_compacto", "btnSave"}));
}

// The pager is painted in RGB(50,49,48); a hovered tab in RGB(72,70,68).
TEST_F(Janela, CoresDoPaginador) {
  TfrmConfig janela;
  janela.show();
  QApplication::processEvents();
  const QImage pagina = janela.pgGeral->grab().toImage();
  EXPECT_EQ(QColor(pagina.pixel(pagina.width() - 20, pagina.height() - 20)), QColor(50, 49, 48));

  QTabBar* abas = janela.pg->tabBar();
  const QRect aba = abas->tabRect(0);
  const QPoint canto = aba.topLeft() + QPoint(3, 3);
  EXPECT_EQ(QColor(abas->grab().toImage().pixel(canto)), QColor(50, 49, 48));
  const QPointF fora(-1, -1);
  QHoverEvent entra(QEvent::HoverEnter, aba.center(), abas->mapToGlobal(aba.center()), fora);
  QApplication::sendEvent(abas, &entra);
  QHoverEvent move(QEvent::HoverMove, aba.center(), abas->mapToGlobal(aba.center()), fora);
  QApplication::sendEvent(abas, &move);
  EXPECT_EQ(QColor(abas->grab().toImage().pixel(canto)), QColor(72, 70, 68));
}

// Every text of both windows fits its control: Tahoma for the dialogs and
// a narrower stand-in for Segoe UI than the system's DejaVu Sans.
TEST_F(Janela, TextosCabemNosSeusLugares) {
  ASSERT_TRUE(QFileInfo::exists(platform::WineTahomaFiles().first())) << "fonts-wine (scripts/install-deps)";
  EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Tahoma"))).family(), QStringLiteral("Tahoma"));
  EXPECT_TRUE(platform::SegoeUiStandIns().contains(QFontInfo(QFont(QStringLiteral("Segoe UI"))).family()))
      << QFontInfo(QFont(QStringLiteral("Segoe UI"))).family().toStdString();

  TfrmConfig opcoes;
  TfrmPrincipal principal;
  int medidos = 0;
  for (QWidget* janela : {static_cast<QWidget*>(&opcoes), static_cast<QWidget*>(&principal)}) {
    for (QWidget* c : janela->findChildren<QWidget*>()) {
      QString texto;
      if (auto* b = qobject_cast<QAbstractButton*>(c)) texto = b->text();
      if (auto* l = qobject_cast<QLabel*>(c)) texto = l->text();
      if (texto.isEmpty() || texto == QStringLiteral("...")) continue;
      c->ensurePolished();
      ++medidos;
      EXPECT_LE(c->sizeHint().width(), c->width()) << texto.toStdString();
      EXPECT_LE(c->fontMetrics().height(), c->height()) << texto.toStdString();
    }
  }
  EXPECT_GE(medidos, 12);
}

}  // namespace
