// The update run of the main window against the HTTPS test server and
// OpenSSH's sshd, installing into real platform folders under $APPDATA.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>

#include "VarozI/Comum.h"
#include "app/Estrategia.h"
#include "app/forms/TfrmConfig.h"
#include "app/forms/TfrmPrincipal.h"
#include "platform/ini_file.h"
#include "platform/widgets.h"
#include "support/https_server.h"
#include "support/janela.h"
#include "support/sshd_server.h"
#include "support/arquivos.h"
#include "support/vigia.h"

using testsupport::HttpsServer;
using testsupport::Reply;

namespace {

using testsupport::Md5;
using testsupport::Grava;
using testsupport::Le;

struct Est {
  int id = 0;
  QString nome;
  QByteArray conteudo;
  int tipo = 1;
  int master = 0;
  int versao = 105;
  QString md5{};  // as announced; the content's digest when empty
};

class Atualizacao : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sshd.Start()) << sshd.Error().toStdString();
    web.RouteOperation(0, Reply::Text("OK|x|105"));
    web.RouteOperation(1, [this](const testsupport::RecordedRequest&) {
      QStringList ids;
      for (int id : lista) ids << QString::number(id);
      return Reply::Text(ids.join(QLatin1Char('|')).toStdString());
    });
    web.RouteOperation(2, [this](const testsupport::RecordedRequest& r) {
      const auto it = ests.find(std::stoi(r.Param("kvn_id")));
      if (it == ests.end()) return Reply::Text("0|");
      const Est& e = it->second;
      const QString md5 = e.md5.isEmpty() ? Md5(e.conteudo) : e.md5;
      const QStringList campos{QString::number(e.id),     e.nome,  QString::number(e.versao),
                               md5,                        "x",     QString::number(e.master),
                               "x",                        QString::number(e.tipo), "x", "1", "x", "0", "x"};
      return Reply::Text(campos.join(QLatin1Char('|')).toStdString());
    });
    t = std::make_unique<testsupport::JanelaTeste>(
        web.BaseAddress(), web.BaseAddress(),
        QList<testsupport::IniValue>{{"sftp", "servidor", sshd.Host()},
                                     {"sftp", "porta", QString::number(sshd.Port())},
                                     {"parceiros", "", ""},
                                     {"servico", "parceiros", QStringLiteral("https://www.example.com/parceiros/")}});
  }

  // A strategy the service lists, with its file on the SFTP server.
  void Oferece(const Est& e, bool arquivoNoServidor = true) {
    ests[e.id] = e;
    lista << e.id;
    if (arquivoNoServidor) {
      const QString md5 = e.md5.isEmpty() ? Md5(e.conteudo) : e.md5;
      ASSERT_TRUE(Grava(sshd.KvnDir() + QStringLiteral("/%1-%2.kv_").arg(e.id).arg(md5), e.conteudo));
    }
  }

  // Start-up without platforms, then the platforms appear and the run is made.
  TfrmPrincipal* Prepara() {
    TfrmPrincipal* w = t->Inicia();
    frmConfig->chkcfg_plataformaok->setChecked(false);
    nelogica1 = testsupport::CriaNelogica(t->appdata(), QStringLiteral("Profit"));
    nelogica2 = testsupport::CriaNelogica(t->appdata(), QStringLiteral("ProfitBeta"));
    vertex = testsupport::CriaVertex(t->appdata(), QStringLiteral("Vector"));
    w->pProfit(QString());
    return w;
  }

  QStringList Destinos(const QString& nome) const {
    return {nelogica1 + QStringLiteral("strategy/Nelogica/") + nome + QStringLiteral(".kvn"),
            nelogica2 + QStringLiteral("strategy/Nelogica/") + nome + QStringLiteral(".kvn"),
            vertex + QStringLiteral("strategy/Vertex/") + nome + QStringLiteral(".kvn")};
  }

  HttpsServer web;
  testsupport::SshdServer sshd;
  std::unique_ptr<testsupport::JanelaTeste> t;
  std::map<int, Est> ests;
  QList<int> lista;
  QString nelogica1, nelogica2, vertex;
};

TEST_F(Atualizacao, DuasAtuaisEUmaDesatualizadaInstaladasEmTresPlataformas) {
  Oferece({700000001, QStringLiteral("Tendência Alta"), "alta v2"});
  Oferece({700000002, QStringLiteral("Scalper"), "scalper v1"});
  Oferece({700000003, QStringLiteral("Reversão"), "reversao v7", 1, 0, 1234});
  TfrmPrincipal* w = Prepara();
  ASSERT_TRUE(Grava(w->caminhokvn + QStringLiteral("Tendência Alta.kv_"), "alta v1"));  // outdated
  ASSERT_TRUE(Grava(w->caminhokvn + QStringLiteral("Scalper.kv_"), "scalper v1"));
  ASSERT_TRUE(Grava(w->caminhokvn + QStringLiteral("Reversão.kv_"), "reversao v7"));
  // The other product's settings: only its key changes.
  const QString quillane = t->appdata() + QStringLiteral("/Orlavent/Quillane/Quillane.ini");
  QDir().mkpath(t->appdata() + QStringLiteral("/Orlavent/Quillane"));
  ASSERT_TRUE(Grava(quillane, "; config\r\n[Geral]\r\nIdioma=pt\r\n[Quillane]\r\nIntegraKVN=01/01/2000\r\nOutra=1\r\n"));

  w->Atualiza();

  const QStringList linhas = t->TextosLog();
  EXPECT_TRUE(linhas.contains(QStringLiteral("Estratégia: Tendência Alta (1/3)")));
  EXPECT_TRUE(linhas.contains(QStringLiteral("Tendência Alta - início do download")));
  EXPECT_TRUE(linhas.contains(QStringLiteral("Tendência Alta atualizado com sucesso! Versão: 1.05")));
  EXPECT_TRUE(linhas.contains(QStringLiteral("Scalper já está na versão atualizada. Versão: 1.05")));
  EXPECT_TRUE(linhas.contains(QStringLiteral("Reversão já está na versão atualizada. Versão: 12.34")));
  EXPECT_EQ(linhas.count(QStringLiteral("Estratégia instalada com sucesso.")), 3);
  EXPECT_TRUE(t->ItensLog().contains(QStringLiteral("<BODY bgcolor=\"#80B58D\">Concluído: 3/3</body>")));
  for (const auto& [id, e] : ests) {
    for (const QString& destino : Destinos(e.nome)) EXPECT_EQ(Le(destino), e.conteudo) << destino.toStdString();
    EXPECT_FALSE(QFile::exists(w->caminhokvn + e.nome + QStringLiteral(".kvn")));
    EXPECT_EQ(Le(w->caminhokvn + e.nome + QStringLiteral(".kv_")), e.conteudo);
  }
  EXPECT_TRUE(w->exeProfit.endsWith(QStringLiteral("/profitchart.exe")));
  EXPECT_TRUE(t->ArquivoLog().contains(QStringLiteral("|Korvina|lgInfo|Korvina|Concluído: 3/3\r\n")));

  platform::IniFile ini;
  ASSERT_TRUE(ini.Load(quillane));
  const QString hoje = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
  EXPECT_EQ(ini.Value("Quillane", "IntegraKVN").value_or(QString()).size(), hoje.size());
  EXPECT_TRUE(Le(quillane).startsWith("; config\r\n[Geral]\r\nIdioma=pt\r\n[Quillane]\r\nIntegraKVN="));
  EXPECT_TRUE(Le(quillane).endsWith("\r\nOutra=1\r\n"));
  EXPECT_TRUE(t->saidas.isEmpty());  // no closing option: the program stays open
}

TEST_F(Atualizacao, DigestoErradoArquivoAusenteEServidorForaContamComoFalha) {
  Oferece({700000011, QStringLiteral("Certa"), "certa"});
  Est errada{700000012, QStringLiteral("Errada"), "conteudo"};
  errada.md5 = Md5("outro conteudo");  // the server's file does not match it
  ests[errada.id] = errada;
  lista << errada.id;
  ASSERT_TRUE(Grava(sshd.KvnDir() + QStringLiteral("/%1-%2.kv_").arg(errada.id).arg(errada.md5), "conteudo"));
  Oferece({700000013, QStringLiteral("Sumida"), "sumida"}, false);
  TfrmPrincipal* w = Prepara();
  w->Atualiza();
  const QStringList linhas = t->TextosLog();
  EXPECT_EQ(linhas.count(QStringLiteral("Erro ao fazer o download o arquivo!")), 2);
  EXPECT_TRUE(t->ItensLog().contains(QStringLiteral("<BODY bgcolor=\"#FF0000\">Erro ao fazer o download o arquivo!</body>")));
  EXPECT_TRUE(std::any_of(linhas.begin(), linhas.end(), [](const QString& l) {
    return l.startsWith(QStringLiteral("Sumida Erro no download:")) && l.contains(QStringLiteral("no such file"));
  }));
  EXPECT_TRUE(linhas.contains(QStringLiteral("Concluído: 1/3")));
  EXPECT_EQ(Le(Destinos(QStringLiteral("Certa"))[0]), QByteArray("certa"));
  EXPECT_FALSE(QFile::exists(Destinos(QStringLiteral("Errada"))[0]));
  EXPECT_FALSE(QFile::exists(Destinos(QStringLiteral("Sumida"))[0]));
  // The mismatching file stays as the local copy for the next comparison.
  EXPECT_EQ(Le(w->caminhokvn + QStringLiteral("Errada.kv_")), QByteArray("conteudo"));

  // The server goes down: the error line, and the entry fails.
  sshd.Stop();
  QFile::remove(w->caminhokvn + QStringLiteral("Certa.kv_"));
  w->horaAtualiza = QDateTime();
  w->mmLog->clear();
  w->Atualiza();
  const QStringList depois = t->TextosLog();
  EXPECT_TRUE(std::any_of(depois.begin(), depois.end(),
                          [](const QString& l) { return l.startsWith(QStringLiteral("Certa Erro no download:")); }));
  EXPECT_TRUE(depois.contains(QStringLiteral("Concluído: 0/3")));
  for (const QString& l : depois) EXPECT_FALSE(l.contains(testsupport::SshdServer::Password())) << l.toStdString();
}

TEST_F(Atualizacao, ChaveDoServidorTrocadaERecusada) {
  Oferece({700000021, QStringLiteral("Primeira"), "um"});
  TfrmPrincipal* w = Prepara();
  w->Atualiza();
  EXPECT_TRUE(t->TextosLog().contains(QStringLiteral("Concluído: 1/1")));
  ASSERT_TRUE(sshd.RestartWithNewHostKey()) << sshd.Error().toStdString();
  QFile::remove(w->caminhokvn + QStringLiteral("Primeira.kv_"));
  w->horaAtualiza = QDateTime();
  w->mmLog->clear();
  w->Atualiza();
  const QStringList linhas = t->TextosLog();
  EXPECT_TRUE(std::any_of(linhas.begin(), linhas.end(), [](const QString& l) {
    return l.startsWith(QStringLiteral("Primeira Erro no download:")) && l.contains(QStringLiteral("host key changed"));
  }));
  EXPECT_TRUE(linhas.contains(QStringLiteral("Concluído: 0/1")));
  EXPECT_FALSE(QFile::exists(w->caminhokvn + QStringLiteral("Primeira.kv_")));
}

TEST_F(Atualizacao, PlataformaAbertaParaAntesDeQualquerPedido) {
  Oferece({700000031, QStringLiteral("Qualquer"), "x"});
  TfrmPrincipal* w = Prepara();
  frmConfig->chkcfg_plataformaok->setChecked(true);
  QTemporaryDir pasta;
  const QString exe = pasta.path() + QStringLiteral("/ProfitChart.exe");
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), exe));
  QProcess plataforma;
  plataforma.start(exe, {QStringLiteral("60")});
  ASSERT_TRUE(plataforma.waitForStarted());
  web.ClearRequests();
  w->Atualiza();
  plataforma.kill();
  plataforma.waitForFinished();
  EXPECT_EQ(t->TextosLog(), (QStringList{QString(), QStringLiteral("ERRO: Plataforma está aberta."),
                                         QStringLiteral("Atenção: O Profit/Vector/BlackArrow precisa estar fechado "
                                                        "para o Korvina atualizar as estratégias."),
                                         QStringLiteral("Por favor feche a plataforma e clique novamente em atualizar.")}));
  EXPECT_EQ(web.RequestCount(), 0u);
}

TEST_F(Atualizacao, SemEstrategiasMostraOsParceiros) {
  TfrmPrincipal* w = Prepara();
  w->Atualiza();
  const QStringList itens = t->ItensLog();
  EXPECT_TRUE(itens.contains(QStringLiteral("<BODY bgcolor=\"#FF0000\">Nenhuma estratégia encontrada.</body>")));
  EXPECT_TRUE(itens.contains(QStringLiteral(
      "<BODY bgcolor=\"#008080\">Clique para visitar nosso site para conhecer as estratégias parceiras:</body>")));
  EXPECT_EQ(itens.last(), QStringLiteral("<BODY bgcolor=\"#008080\">https://www.example.com/parceiros/</body>"));
  w->mmLogClick();
  EXPECT_EQ(t->abertos, QStringList{QStringLiteral("https://www.example.com/parceiros/")});
  // No details request was made.
  for (const auto& r : web.Requests()) EXPECT_NE(r.Param("operacao"), "2");
}

TEST_F(Atualizacao, OutrosTiposNomesHostisEGuardaDeTresSegundos) {
  Oferece({700000041, QStringLiteral("Boa"), "boa"});
  Oferece({700000042, QStringLiteral("Outro tipo"), "nunca", 2});
  Oferece({700000043, QStringLiteral("../fora"), "hostil"});
  Oferece({700000044, QStringLiteral("Última"), "ultima"});
  TfrmPrincipal* w = Prepara();
  w->Atualiza();
  const QStringList linhas = t->TextosLog();
  EXPECT_TRUE(linhas.contains(QStringLiteral("Estratégia: Boa (1/4)")));
  EXPECT_FALSE(linhas.contains(QStringLiteral("Estratégia: Outro tipo (2/4)")));
  EXPECT_TRUE(linhas.contains(QStringLiteral("Estratégia: Última (4/4)")));
  EXPECT_TRUE(linhas.contains(QStringLiteral("Nome de estratégia inválido: ../fora")));
  EXPECT_TRUE(linhas.contains(QStringLiteral("Concluído: 3/4")));
  EXPECT_FALSE(QFile::exists(t->pasta() + QStringLiteral("fora.kv_")));
  EXPECT_FALSE(QFile::exists(t->pasta() + QStringLiteral("fora.kvn")));
  EXPECT_EQ(QDir(w->caminhokvn).entryList(QDir::Files).size(), 2);

  // A press within three seconds of the run's start empties the view only.
  // (The run above may itself have taken longer on a busy machine, so its
  // start is put two seconds back from now.)
  web.ClearRequests();
  w->horaAtualiza = QDateTime::currentDateTime().addSecs(-2);
  w->btnAtualizaClick();
  EXPECT_EQ(w->mmLog->count(), 0);
  EXPECT_EQ(web.RequestCount(), 0u);
}

TEST_F(Atualizacao, ListaMaiorQue150FicaNaTabela) {
  for (int i = 1; i <= 160; ++i) {
    Est e{700001000 + i, QStringLiteral("E%1").arg(i), "x", 2};
    ests[e.id] = e;
    lista << e.id;
  }
  TfrmPrincipal* w = Prepara();
  w->Atualiza();
  EXPECT_EQ(qtdeEstrategias, maxEstrategias);
  EXPECT_EQ(estrategias[maxEstrategias].kvn_id, 700001150);
  EXPECT_TRUE(t->TextosLog().contains(QStringLiteral("Concluído: 150/150")));
}

TEST_F(Atualizacao, FecharAoFinalComESemClique) {
  Oferece({700000051, QStringLiteral("Fecha"), "fecha"});
  TfrmPrincipal* w = Prepara();
  frmConfig->chkcfg_fecharfinal->setChecked(true);
  // A click during the five seconds keeps the program open. It comes once
  // the notice is shown, however long the run took to get there.
  const QString aviso = QStringLiteral("Saindo em 5 segundos. Ou clique para manter aberto.");
  QTimer vigia;
  QObject::connect(&vigia, &QTimer::timeout, w, [&] {
    if (!t->TextosLog().contains(aviso)) return;
    vigia.stop();
    w->mmLogClick();
  });
  vigia.start(20);
  w->Atualiza();
  vigia.stop();
  EXPECT_TRUE(t->ItensLog().contains(
      QStringLiteral("<BODY bgcolor=\"#C0C0C0\">Saindo em 5 segundos. Ou clique para manter aberto.</body>")));
  EXPECT_TRUE(t->saidas.isEmpty());
  EXPECT_EQ(t->TextosLog().last(), QStringLiteral(" "));

  // Without a click it closes, which ends the program with code 3.
  w->horaAtualiza = QDateTime();
  w->Atualiza();
  EXPECT_EQ(t->saidas, QList<int>{3});
  EXPECT_TRUE(t->ArquivoLog().contains(QStringLiteral("|Korvina|lgInfo|Fechar|Korvina encerrando\r\n")));
}

TEST_F(Atualizacao, ModoCompactoFechaAposSucessoEVoltaAposFalha) {
  Oferece({700000061, QStringLiteral("Compacta"), "c"});
  TfrmPrincipal* w = Prepara();
  modoCompacto = true;
  w->LayoutCompacto();
  w->Atualiza();
  EXPECT_EQ(t->saidas, QList<int>{3});
  EXPECT_EQ(w->lblKVN->text(), QStringLiteral("Compacta"));
  EXPECT_EQ(w->pb->text(), QStringLiteral("100%"));

  // A failure brings the full window back.
  t->saidas.clear();
  QFile::remove(sshd.KvnDir() + QStringLiteral("/700000061-") + Md5("c") + QStringLiteral(".kv_"));
  QFile::remove(w->caminhokvn + QStringLiteral("Compacta.kv_"));
  modoCompacto = true;
  w->LayoutCompacto();
  w->horaAtualiza = QDateTime();
  w->Atualiza();
  EXPECT_TRUE(t->saidas.isEmpty());
  EXPECT_FALSE(modoCompacto);
  // (The window itself was closed by the first run.)
  EXPECT_FALSE(w->pnlClient->isHidden());
  EXPECT_TRUE(w->pnlCompacto->isHidden());
}

TEST_F(Atualizacao, AdministradorPublicaPeloPainel) {
  Est admin{700000071, QStringLiteral("Minha"), "minha v1", 1, 1};
  Oferece(admin);
  web.RouteOperation(3, Reply::Text("OK|106"));
  TfrmPrincipal* w = Prepara();
  w->Atualiza();
  EXPECT_TRUE(t->TextosLog().contains(QStringLiteral("Administrador da estratégia: Minha")));
  EXPECT_FALSE(w->pnlMaster->isHidden());
  EXPECT_EQ(w->cbEstrategias->count(), 1);
  EXPECT_EQ(w->cbEstrategias->Tag, 700000071);

  QTemporaryDir origem;
  const QString novo = origem.path() + QStringLiteral("/nova.kvn");
  ASSERT_TRUE(Grava(novo, "minha v2"));
  w->edtArquivo->setText(novo);
  const QString md5 = Md5("minha v2").toLower();
  EXPECT_EQ(Le(sshd.KvnDir() + QStringLiteral("/700000071-") + md5 + QStringLiteral(".kv_")), QByteArray("minha v2"));
  EXPECT_TRUE(t->TextosLog().contains(QStringLiteral("Arquivo enviado com sucesso! Nova Versão: 1.06")));
  EXPECT_TRUE(w->edtArquivo->text().isEmpty());
  const auto pedidos = web.Requests();
  ASSERT_FALSE(pedidos.empty());
  EXPECT_EQ(pedidos.back().Param("operacao"), "3");
  EXPECT_EQ(pedidos.back().Param("kvn_id"), "700000071");
  EXPECT_EQ(pedidos.back().Param("arq_md5"), md5.toStdString());
}

// Folders and the executable in the letter case their installers chose, as a
// real Wine installation may have them: found, and installed into.
TEST_F(Atualizacao, InstalacaoEmOutraCaixaEAchadaEInstalada) {
  Oferece({700000081, QStringLiteral("Caixa"), "caixa"});
  TfrmPrincipal* w = t->Inicia();
  frmConfig->chkcfg_plataformaok->setChecked(false);
  const QString n = t->appdata() + QStringLiteral("/NELOGICA/Profit/");
  ASSERT_TRUE(QDir().mkpath(n + QStringLiteral("Strategy/NELOGICA")));
  ASSERT_TRUE(Grava(n + QStringLiteral("ProfitChart.exe"), "MZ"));
  const QString v = t->appdata() + QStringLiteral("/vertex/Vector/");
  ASSERT_TRUE(QDir().mkpath(v + QStringLiteral("STRATEGY/Vertex")));
  w->pProfit(QString());
  EXPECT_EQ(w->exeProfit, n + QStringLiteral("ProfitChart.exe"));

  w->Atualiza();

  EXPECT_TRUE(t->TextosLog().contains(QStringLiteral("Concluído: 1/1")));
  EXPECT_EQ(Le(n + QStringLiteral("Strategy/NELOGICA/Caixa.kvn")), QByteArray("caixa"));
  EXPECT_EQ(Le(v + QStringLiteral("STRATEGY/Vertex/Caixa.kvn")), QByteArray("caixa"));
  EXPECT_EQ(QDir(t->appdata()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("NELOGICA"), QStringLiteral("vertex")}));
}

// Names are the service's text: a name that looks like a format is logged as
// it is.
TEST_F(Atualizacao, NomeComMarcasDeFormatoELogadoComoE) {
  Oferece({700000082, QStringLiteral("Robo %2 x %1"), "robo"});
  TfrmPrincipal* w = Prepara();
  w->Atualiza();
  EXPECT_TRUE(t->TextosLog().contains(QStringLiteral("Estratégia: Robo %2 x %1 (1/1)")))
      << t->TextosLog().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Le(Destinos(QStringLiteral("Robo %2 x %1"))[0]), QByteArray("robo"));
}

// Names and digests are the service's text: every line and the compact
// label show them exactly as they are (a name that looks like markup or
// entities is never read as such, and no file it names is opened), a name
// too long for a file is shown cut, and the log file holds each line as it
// is, on one line. A name with "&" is installed under that very name.
TEST_F(Atualizacao, TextosDoServicoMostradosComoSao) {
  testsupport::FiguraVigiada figura;
  ASSERT_TRUE(figura.Valida());
  const QString img = QStringLiteral("<img src=\"") + figura.CaminhoEmEntidades() + QStringLiteral("\">");
  QString tabelas;
  for (int i = 0; i < 15; ++i) tabelas += QStringLiteral("<table><tr><td>");
  const QString longo(10000, QLatin1Char('n'));
  struct Caso {
    Est est;
    QString vista;    // the name as the heading line shows it
    QString gravada;  // and as the file's line holds it
  };
  const Caso casos[] = {
      {{700000091, QStringLiteral("Alta & Baixa"), "ab"}, QStringLiteral("Alta & Baixa"), QStringLiteral("Alta & Baixa")},
      {{700000092, QStringLiteral("Alta &amp; Baixa"), "amp"}, QStringLiteral("Alta &amp; Baixa"),
       QStringLiteral("Alta &amp; Baixa")},
      {{700000093, tabelas, "tab"}, tabelas, tabelas},
      {{700000094, QStringLiteral("Linha1\r\nLinha2"), "crlf"}, QStringLiteral("Linha1 Linha2"),
       QStringLiteral("Linha1  Linha2")},
      {{700000095, longo, "longo"}, longo.left(255) + QStringLiteral("…"), longo.left(255) + QStringLiteral("…")},
      {{700000096, QStringLiteral("Digest"), "d", 1, 0, 105, img}, QStringLiteral("Digest"), QStringLiteral("Digest")},
      {{700000097, img, "img"}, img, img},
  };
  // The strategy with the odd digest has no file on the server: its
  // download fails, and the error names the remote file.
  for (const Caso& c : casos) Oferece(c.est, c.est.md5.isEmpty());
  TfrmPrincipal* w = Prepara();
  modoCompacto = true;
  w->LayoutCompacto();

  w->Atualiza();

  const QStringList vistas = t->TextosVistos();
  const QString arquivo = t->ArquivoLog();
  const int n = static_cast<int>(std::size(casos));
  for (int i = 0; i < n; ++i) {
    const Caso& c = casos[i];
    SCOPED_TRACE(c.est.nome.left(40).toStdString());
    const QString fim = QStringLiteral(" (%1/%2)").arg(i + 1).arg(n);
    EXPECT_TRUE(vistas.contains(QStringLiteral("Estratégia: ") + c.vista + fim)) << vistas.join('\n').left(3000).toStdString();
    EXPECT_TRUE(arquivo.contains(QStringLiteral("|Korvina|lgInfo|Korvina|Estratégia: ") + c.gravada + fim +
                                 QStringLiteral("\r\n")));
  }
  // The announced digest reaches the view through the download's error text.
  EXPECT_TRUE(std::any_of(vistas.begin(), vistas.end(), [&](const QString& v) {
    return v.startsWith(QStringLiteral("Digest Erro no download:")) && v.contains(img);
  })) << vistas.join('\n').left(3000).toStdString();
  EXPECT_TRUE(vistas.contains(QStringLiteral("Nome de estratégia inválido: Linha1 Linha2")));
  for (const QString& linha : arquivo.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    EXPECT_TRUE(linha == QLatin1String("Log start") || linha.contains(QStringLiteral("|Korvina|"))) << linha.toStdString();
  for (const QString& destino : Destinos(QStringLiteral("Alta & Baixa"))) EXPECT_EQ(Le(destino), QByteArray("ab"));
  for (const QString& destino : Destinos(QStringLiteral("Alta &amp; Baixa"))) EXPECT_EQ(Le(destino), QByteArray("amp"));
  for (const QString& destino : Destinos(img)) EXPECT_EQ(Le(destino), QByteArray("img"));
  // The compact label showed the last name as it is.
  EXPECT_EQ(w->lblKVN->textFormat(), Qt::PlainText);
  EXPECT_EQ(w->lblKVN->text(), img);
  w->grab();
  EXPECT_FALSE(figura.FoiAberta());
}

// A name that no file name can hold with ".kv_" or ".kvn" (more than 251
// bytes in UTF-8) fails with a red line before any connection; one that
// fits to the last byte is fetched and installed into every platform.
TEST_F(Atualizacao, NomeQueNaoCabeNumNomeDeArquivoFalhaSemConexao) {
  const QString cabe(251, QLatin1Char('a'));
  const QString acentos(126, QChar(0xE9));  // 252 bytes in 126 characters
  const QString passa(252, QLatin1Char('b'));
  const QString longo(300, QLatin1Char('c'));
  Oferece({700000121, QStringLiteral("Curta"), "curta"});
  Oferece({700000122, cabe, "cabe"});
  Oferece({700000123, acentos, "acentos"});
  Oferece({700000124, passa, "passa"});
  Oferece({700000125, longo, "longo"});
  TfrmPrincipal* w = Prepara();
  const int loginsAntes = sshd.Log().count(QStringLiteral("Accepted password"));

  w->Atualiza();

  const QStringList linhas = t->TextosLog();
  const QString arquivo = t->ArquivoLog();
  const std::pair<QString, QString> recusados[] = {
      {acentos, acentos}, {passa, passa}, {longo, QString(255, QLatin1Char('c')) + QStringLiteral("…")}};
  for (const auto& [nome, vista] : recusados) {
    SCOPED_TRACE(nome.size());
    const QString linha = QStringLiteral("Nome de estratégia inválido: ") + vista;
    const QString item = QStringLiteral("<BODY bgcolor=\"#FF0000\">") + linha + QStringLiteral("</body>");
    EXPECT_TRUE(t->ItensLog().contains(item)) << linhas.join(QLatin1Char('\n')).left(4000).toStdString();
    EXPECT_TRUE(arquivo.contains(QStringLiteral("|Korvina|lgErro|Korvina|") + linha + QStringLiteral("\r\n")));
    // Nothing was asked of the server for it.
    EXPECT_FALSE(linhas.contains(nome + QStringLiteral(" - início do download")));
  }
  EXPECT_EQ(sshd.Log().count(QStringLiteral("Accepted password")), loginsAntes + 2);
  EXPECT_TRUE(linhas.contains(QStringLiteral("Estratégia: ") + cabe + QStringLiteral(" (2/5)")));
  EXPECT_TRUE(linhas.contains(cabe + QStringLiteral(" atualizado com sucesso! Versão: 1.05")));
  EXPECT_TRUE(linhas.contains(QStringLiteral("Concluído: 2/5")));
  for (const QString& destino : Destinos(cabe)) EXPECT_EQ(Le(destino), QByteArray("cabe")) << destino.toStdString();
  QStringList locais = QDir(w->caminhokvn).entryList(QDir::Files | QDir::Hidden);
  locais.sort();
  EXPECT_EQ(locais, (QStringList{QStringLiteral("Curta.kv_"), cabe + QStringLiteral(".kv_")}));
}

// The daily file is the lasting record: a line that the view cuts at 1,000
// characters stands there whole, here an announced digest of 3,000
// characters that the download's error text names, and the reason behind it.
TEST_F(Atualizacao, LinhaLongaFicaInteiraNoArquivoECortadaNaVista) {
  Est longo{700000126, QStringLiteral("Longo"), "longo"};
  longo.md5 = QString(3000, QLatin1Char('A'));
  Oferece(longo, false);
  TfrmPrincipal* w = Prepara();
  w->Atualiza();

  const QString inicio = QStringLiteral("Longo Erro no download:Cannot open remote file /kvn/700000126-") + longo.md5 +
                         QStringLiteral(".kv_: ");
  const QString marca = QStringLiteral("|Korvina|lgInfo|Korvina|");
  QString gravada;
  for (const QString& l : t->ArquivoLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    const qsizetype i = l.indexOf(marca + QStringLiteral("Longo Erro no download:"));
    if (i >= 0) gravada = l.mid(i + marca.size());
  }
  ASSERT_TRUE(gravada.startsWith(inicio)) << gravada.left(200).toStdString();
  EXPECT_GT(gravada.size(), inicio.size());  // the reason, past the cut
  EXPECT_TRUE(t->TextosVistos().contains(gravada.left(1000) + QStringLiteral("…")))
      << t->TextosVistos().join(QLatin1Char('\n')).left(3000).toStdString();
  EXPECT_TRUE(t->TextosLog().contains(QStringLiteral("Concluído: 0/1")));
  EXPECT_FALSE(QFile::exists(w->caminhokvn + QStringLiteral("Longo.kv_")));
}

// The publishing service's refusal is its text: shown as it is.
TEST_F(Atualizacao, RecusaDoRegistroMostradaComoE) {
  testsupport::FiguraVigiada figura;
  ASSERT_TRUE(figura.Valida());
  Oferece({700000098, QStringLiteral("Minha"), "minha v1", 1, 1});
  const std::string recusa =
      "NEGADO|<b>sem permissão</b> &amp; <img src=\"" + figura.Caminho().toStdString() + "\">";
  web.RouteOperation(3, Reply::Text(recusa));
  TfrmPrincipal* w = Prepara();
  w->Atualiza();
  QTemporaryDir origem;
  const QString novo = origem.path() + QStringLiteral("/nova.kvn");
  ASSERT_TRUE(Grava(novo, "minha v2"));
  w->edtArquivo->setText(novo);
  const QString linha = QStringLiteral("Erro: ") + QString::fromStdString(recusa);
  EXPECT_EQ(t->TextosVistos().last(), linha) << t->TextosVistos().join('\n').toStdString();
  EXPECT_EQ(platform::HtmlListBox::ItemBackground(t->ItensLog().last()), QColor(255, 0, 0));
  EXPECT_TRUE(t->ArquivoLog().contains(QStringLiteral("|Korvina|lgErro|Korvina|") + linha + QStringLiteral("\r\n")));
  w->grab();
  EXPECT_FALSE(figura.FoiAberta());
}

// A platform folder that cannot take the new copy: the entry fails, the
// summary counts it and the compact strip gives way to the full window.
TEST_F(Atualizacao, PlataformaQueNaoRecebeACopiaContaComoFalha) {
  Oferece({700000083, QStringLiteral("Presa"), "presa"});
  TfrmPrincipal* w = Prepara();
  // Something that is no file sits where one platform's copy goes.
  const QString bloqueado = Destinos(QStringLiteral("Presa"))[1];
  ASSERT_TRUE(QDir().mkpath(bloqueado + QStringLiteral("/dentro")));
  modoCompacto = true;
  w->LayoutCompacto();

  w->Atualiza();

  const QStringList linhas = t->TextosLog();
  EXPECT_TRUE(std::any_of(linhas.begin(), linhas.end(), [&](const QString& l) {
    return l.startsWith(QStringLiteral("Não foi possível copiar para a pasta ") + nelogica2 +
                        QStringLiteral("strategy/Nelogica"));
  })) << linhas.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(linhas.contains(QStringLiteral("Concluído: 0/1")));
  EXPECT_EQ(Le(Destinos(QStringLiteral("Presa"))[0]), QByteArray("presa"));
  EXPECT_EQ(Le(Destinos(QStringLiteral("Presa"))[2]), QByteArray("presa"));
  EXPECT_TRUE(t->saidas.isEmpty());
  EXPECT_FALSE(modoCompacto);
  EXPECT_FALSE(w->pnlClient->isHidden());
}

// The other product's settings file exists but cannot be written: the red
// line ends the run, and the compact strip gives way so that it is seen.
TEST_F(Atualizacao, QuillaneQueNaoPodeSerGravadoSaiDoModoCompacto) {
  Oferece({700000084, QStringLiteral("Integra"), "integra"});
  TfrmPrincipal* w = Prepara();
  // A file whose folder nobody can write into, not even root.
  QDir().mkpath(t->appdata() + QStringLiteral("/Orlavent/Quillane"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/proc/version"), t->appdata() + QStringLiteral("/Orlavent/Quillane/Quillane.ini")));
  modoCompacto = true;
  w->LayoutCompacto();

  w->Atualiza();

  EXPECT_TRUE(t->TextosLog().contains(QStringLiteral("Concluído: 1/1")));
  EXPECT_TRUE(t->ItensLog().last().startsWith(QStringLiteral("<BODY bgcolor=\"#FF0000\">Não foi possível gravar o arquivo ")))
      << t->ItensLog().last().toStdString();
  EXPECT_TRUE(t->saidas.isEmpty());
  EXPECT_FALSE(modoCompacto);
  EXPECT_FALSE(w->pnlClient->isHidden());
}

}  // namespace
