// ConsultaWeb against real HTTPS servers on loopback: the switch to the
// fallback address, failure texts, and what the service sees of a request.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "VarozI/Ajustes.h"
#include "VarozI/Campos.h"
#include "VarozI/Comum.h"
#include "VarozI/Web.h"
#include "platform/application.h"
#include "support/arquivos.h"
#include "support/https_server.h"
#include "support/service_ini.h"
#include "support/silent_server.h"

namespace {

using testsupport::HttpsServer;
using testsupport::Reply;

// The tests' own service password, with characters that need escaping.
const QString kSenha = QStringLiteral("Pw&teste 9");

std::string S(const QString& q) { return q.toStdString(); }

bool TemSenha(const QString& texto) {
  return texto.contains(QStringLiteral("Pw")) || texto.contains(QStringLiteral("teste"));
}

class Web : public ::testing::Test {
 protected:
  // Every daily log file of the program folder.
  QString Log() const { return testsupport::TextoDosLogs(pasta.Path()); }

  // The program folder's korvina.ini names the two addresses.
  void Inicia(const QString& principal, const QString& reserva) {
    ASSERT_TRUE(pasta.IsValid());
    ASSERT_TRUE(testsupport::WriteServiceIni(pasta.Path(), principal, reserva,
                                             {{QStringLiteral("servico"), QStringLiteral("senha"), kSenha}}));
    testsupport::IniciaComumEm(pasta.Path());
  }

  testsupport::ProgramFolder pasta;
};

// How the primary address fails in each case.
enum class Falha { Status404, Status500, Recusada, CertificadoNaoConfiavel, EnderecoVazio };

TEST_F(Web, PrincipalFalhaEReservaResponde) {
  const std::pair<const char*, Falha> casos[] = {
      {"404", Falha::Status404},
      {"500", Falha::Status500},
      {"conexão recusada", Falha::Recusada},
      {"certificado não confiável", Falha::CertificadoNaoConfiavel},
      {"endereço vazio", Falha::EnderecoVazio},
  };
  for (const auto& [nome, falha] : casos) {
    SCOPED_TRACE(nome);
    std::unique_ptr<HttpsServer> principal;
    QString enderecoPrincipal;
    switch (falha) {
      case Falha::Status404:
      case Falha::Status500:
        principal = std::make_unique<HttpsServer>();
        principal->RouteOperation(0, Reply::Status(falha == Falha::Status404 ? 404 : 500));
        enderecoPrincipal = principal->BaseAddress();
        break;
      case Falha::CertificadoNaoConfiavel:
        // Would answer, were its certificate trusted.
        principal = std::make_unique<HttpsServer>(HttpsServer::Certificate::Untrusted);
        principal->RouteOperation(0, Reply::Text("OK|principal|105"));
        enderecoPrincipal = principal->BaseAddress();
        break;
      case Falha::Recusada:
        enderecoPrincipal = testsupport::RefusedBaseAddress();
        break;
      case Falha::EnderecoVazio:
        break;
    }
    HttpsServer reserva;
    reserva.RouteOperation(0, Reply::Text("OK|reserva|105"));
    Inicia(enderecoPrincipal, reserva.BaseAddress());

    EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)), "OK|reserva|105");
    EXPECT_EQ(S(urlBase), S(reserva.BaseAddress()));
    const std::size_t vistasPrincipal = principal ? principal->RequestCount() : 0;
    if (falha == Falha::CertificadoNaoConfiavel) {
      EXPECT_EQ(vistasPrincipal, 0u);
    }

    // The switch holds: the next request goes straight to the fallback.
    EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)), "OK|reserva|105");
    EXPECT_EQ(reserva.RequestCount(), 2u);
    if (principal) {
      EXPECT_EQ(principal->RequestCount(), vistasPrincipal);
    }
  }
}

TEST_F(Web, AmbosFalhamComAMensagemDaReserva) {
  HttpsServer principal, reserva;
  principal.RouteOperation(0, Reply::Status(404));
  reserva.RouteOperation(0, Reply::Status(500));
  Inicia(principal.BaseAddress(), reserva.BaseAddress());

  EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)), "Erro web: Internal Server Error");
  EXPECT_EQ(principal.RequestCount(), 1u);
  EXPECT_EQ(reserva.RequestCount(), 1u);

  // A later failure costs one attempt only, on the fallback.
  EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)), "Erro web: Internal Server Error");
  EXPECT_EQ(principal.RequestCount(), 1u);
  EXPECT_EQ(reserva.RequestCount(), 2u);
}

TEST_F(Web, TextosDeFalhaSemSenha) {
  HttpsServer naoConfiavel(HttpsServer::Certificate::Untrusted);
  HttpsServer comErro;
  comErro.RouteOperation(0, Reply::Status(404));
  const std::pair<const char*, QString> reservas[] = {
      {"recusada", testsupport::RefusedBaseAddress()},
      {"certificado não confiável", naoConfiavel.BaseAddress()},
      {"404", comErro.BaseAddress()},
  };
  for (const auto& [nome, reserva] : reservas) {
    SCOPED_TRACE(nome);
    Inicia(testsupport::RefusedBaseAddress(), reserva);
    const QString r = ConsultaWeb(RequisicaoKvn(0), true);
    EXPECT_TRUE(r.startsWith(QStringLiteral("Erro web: "))) << S(r);
    EXPECT_GT(r.size(), QStringLiteral("Erro web: ").size()) << "a failure always says why";
    EXPECT_FALSE(TemSenha(r)) << S(r);
  }
}

TEST_F(Web, EnderecoCompletoNuncaTrocaABase) {
  HttpsServer principal, reserva;
  principal.Route("/avulso", Reply::Status(404));
  reserva.Route("/avulso", Reply::Text("OK"));
  Inicia(principal.BaseAddress(), reserva.BaseAddress());

  EXPECT_EQ(S(ConsultaWeb(principal.Url("/avulso"), false)), "Erro web: Not Found");
  EXPECT_EQ(S(urlBase), S(principal.BaseAddress()));
  EXPECT_EQ(reserva.RequestCount(), 0u);
}

TEST_F(Web, SemConfiguracaoFalhaComoServicoInalcancavel) {
  testsupport::IniciaComumEm(pasta.Path());  // no korvina.ini in the folder
  ASSERT_TRUE(urlBase.isEmpty());
  const QString r = ConsultaWeb(RequisicaoKvn(0), true);
  EXPECT_TRUE(r.startsWith(QStringLiteral("Erro web: "))) << S(r);
  EXPECT_GT(r.size(), QStringLiteral("Erro web: ").size());
}

TEST_F(Web, RedirecionamentoESeguidoSemTroca) {
  HttpsServer principal, reserva;
  reserva.Route("/destino", Reply::Text("OK|redirecionado"));
  principal.RouteOperation(0, Reply::Redirect(S(reserva.Url("/destino"))));
  Inicia(principal.BaseAddress(), reserva.BaseAddress());

  EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)), "OK|redirecionado");
  EXPECT_EQ(S(urlBase), S(principal.BaseAddress()));
}

TEST_F(Web, CorpoLidoComoUtf8) {
  HttpsServer principal;
  Reply vazia = Reply::Text("");
  Reply acentos = Reply::Text("OK|ação|105");
  acentos.contentType = "text/plain; charset=iso-8859-1";  // declared, and ignored
  principal.RouteOperation(1, vazia);
  principal.RouteOperation(2, acentos);
  Inicia(principal.BaseAddress(), principal.BaseAddress());

  const QString r = ConsultaWeb(RequisicaoKvn(1), true);
  EXPECT_TRUE(r.isEmpty()) << S(r);
  for (int n : {-1, 1, 2, 13}) EXPECT_EQ(S(PegaCampo(r, n, QStringLiteral("|"))), "Erro") << n;

  EXPECT_EQ(ConsultaWeb(RequisicaoKvn(2, {{QStringLiteral("kvn_id"), QStringLiteral("700000001")}}), true),
            QStringLiteral("OK|ação|105"));
}

TEST_F(Web, OQueOServicoRecebe) {
  HttpsServer servico;
  servico.SetDefault([](const testsupport::RecordedRequest&) { return Reply::Text("OK"); });
  Inicia(servico.BaseAddress(), servico.BaseAddress());
  const QRegularExpression hex32(QStringLiteral("^[0-9A-F]{32}$"));
  ASSERT_TRUE(hex32.match(idInstalacao).hasMatch()) << S(idInstalacao);

  EXPECT_EQ(S(RequisicaoKvn(2, {{QStringLiteral("kvn_id"), QStringLiteral("700000001")}})),
            "kvn.php?senha=Pw%26teste%209&com_idm=" + S(idInstalacao) + "&operacao=2&kvn_id=700000001");

  ConsultaWeb(RequisicaoKvn(2, {{QStringLiteral("kvn_id"), QStringLiteral("700000001")}}), true);
  ConsultaWeb(RequisicaoKvn(8, {{QStringLiteral("par_id"), QStringLiteral("5")}}), true);
  ConsultaWeb(RequisicaoKvn(3, {{QStringLiteral("kvn_id"), QStringLiteral("a&b c")},
                                {QStringLiteral("arq_md5"), QStringLiteral("ab12")}}),
              true);
  const auto vistas = servico.Requests();
  ASSERT_EQ(vistas.size(), 3u);
  for (const auto& r : vistas) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/db/kvn.php");
    EXPECT_EQ(r.Header("User-Agent"), "VisualBasicWWW");
    EXPECT_EQ(r.Header("charset"), "latin1");
    EXPECT_EQ(r.Param("senha"), S(kSenha));
  }
  EXPECT_EQ(vistas[0].Param("com_idm"), S(idInstalacao));
  EXPECT_EQ(vistas[0].Param("operacao"), "2");
  EXPECT_EQ(vistas[0].Param("kvn_id"), "700000001");

  EXPECT_EQ(vistas[1].Param("com_idm"), std::string(32, '1'));
  EXPECT_EQ(vistas[1].Param("operacao"), "8");
  EXPECT_EQ(vistas[1].Param("par_id"), "5");

  // Escaped values arrive whole and add no keys of their own.
  EXPECT_EQ(vistas[2].Param("kvn_id"), "a&b c");
  EXPECT_EQ(vistas[2].Param("arq_md5"), "ab12");
  EXPECT_FALSE(vistas[2].HasParam("b c"));
  EXPECT_EQ(vistas[2].params.size(), 5u);
}

TEST(IdInstalacao, EstavelNaMesmaPasta) {
  testsupport::ProgramFolder pasta;
  const QString id = CalculaIdInstalacao(pasta.Path());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(id).hasMatch()) << S(id);
  EXPECT_EQ(id, CalculaIdInstalacao(pasta.Path()));
}

// A primary service that takes the connection and then says nothing: the
// request gives up on its own and the fallback answers.
TEST_F(Web, ServicoMudoAntesDoTlsCaiNaReserva) {
  testsupport::SilentTcpServer mudo;
  HttpsServer reserva;
  reserva.RouteOperation(0, Reply::Text("OK|reserva|105"));
  Inicia(mudo.BaseAddress(), reserva.BaseAddress());

  EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)), "OK|reserva|105");
  EXPECT_GE(mudo.Accepted(), 1u);
  EXPECT_EQ(S(urlBase), S(reserva.BaseAddress()));
}

TEST_F(Web, ServicoMudoDepoisDoTlsCaiNaReserva) {
  HttpsServer mudo, reserva;
  mudo.RouteOperation(0, mudo.Silent());
  reserva.RouteOperation(0, Reply::Text("OK|reserva|105"));
  Inicia(mudo.BaseAddress(), reserva.BaseAddress());

  EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)), "OK|reserva|105");
  EXPECT_EQ(mudo.RequestCount(), 1u);
  EXPECT_EQ(S(urlBase), S(reserva.BaseAddress()));
}

// A service that keeps the connection alive with a couple of bytes now and
// then never finishes a reply: the request's overall limit (3 s here, in
// place of the program's 60 s) ends each attempt, and the fallback has a
// limit of its own.
TEST_F(Web, ServicoQueGotejaFalhaNoLimiteDoPedido) {
  // 2 bytes every 1.5 s: far above the floor of one byte a second.
  const Reply gotejada = Reply::Trickle("OK|lento|105|" + std::string(20, 'x'), 2, 1500);
  struct Caso {
    const char* nome;
    int operacao;
    bool reservaGoteja;
    const char* esperado;  // the whole result, or the start of a failure text
  };
  const Caso casos[] = {
      {"saudação: a reserva responde", 0, false, "OK|reserva|105"},
      {"lista: as duas gotejam", 1, true, "Erro web: "},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    HttpsServer principal, reserva;
    principal.RouteOperation(c.operacao, gotejada);
    reserva.RouteOperation(c.operacao, c.reservaGoteja ? gotejada : Reply::Text("OK|reserva|105"));
    Inicia(principal.BaseAddress(), reserva.BaseAddress());
    Ajustes curtos = ajustes();
    curtos.limites.pedidoSegundos = 3;
    DefineAjustes(curtos);

    const QString r = ConsultaWeb(RequisicaoKvn(c.operacao), true);
    EXPECT_TRUE(r.startsWith(QString::fromUtf8(c.esperado))) << S(r);
    if (!c.reservaGoteja) {
      EXPECT_EQ(S(r), c.esperado);
    }
    EXPECT_FALSE(r.contains(QStringLiteral("lento"))) << S(r);
    EXPECT_EQ(principal.RequestCount(), 1u);
    EXPECT_EQ(reserva.RequestCount(), 1u);
    EXPECT_EQ(S(urlBase), S(reserva.BaseAddress()));
  }
}

// No real reply comes near 4 MiB: a longer one is a failed request, so the
// fallback is tried as for any other failure.
TEST_F(Web, RespostaAcimaDe4MiBFalha) {
  constexpr std::size_t limite = 4u * 1024 * 1024;
  struct Caso {
    const char* nome;
    std::size_t tamanho;
    Reply::Framing forma;
    bool aceita;
  };
  const Caso casos[] = {
      {"4 MiB exatos", limite, Reply::Framing::Length, true},
      {"4 MiB e 1 byte, tamanho anunciado", limite + 1, Reply::Framing::Length, false},
      {"5 MiB sem tamanho anunciado", 5 * 1024 * 1024, Reply::Framing::Chunked, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    HttpsServer principal, reserva;
    Reply grande = Reply::Text(std::string(c.tamanho, 'x'));
    grande.framing = c.forma;
    principal.RouteOperation(1, grande);
    reserva.RouteOperation(1, Reply::Text("700000001"));
    Inicia(principal.BaseAddress(), reserva.BaseAddress());

    const QString r = ConsultaWeb(RequisicaoKvn(1), true);
    if (c.aceita) {
      EXPECT_EQ(static_cast<std::size_t>(r.size()), c.tamanho);
      EXPECT_EQ(S(urlBase), S(principal.BaseAddress()));
    } else {
      EXPECT_EQ(S(r), "700000001");
      EXPECT_EQ(S(urlBase), S(reserva.BaseAddress()));
    }
  }

  // Both too long: the failure says why.
  HttpsServer principal, reserva;
  principal.RouteOperation(1, Reply::Text(std::string(limite + 1, 'x')));
  reserva.RouteOperation(1, Reply::Text(std::string(limite + 1, 'y')));
  Inicia(principal.BaseAddress(), reserva.BaseAddress());
  EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(1), true)), "Erro web: resposta do serviço acima de 4 MiB, recusada");
}

// The password travels in the query: an http base address is never used.
TEST_F(Web, EnderecoHttpERecusado) {
  HttpsServer claro(HttpsServer::Certificate::None);
  claro.SetDefault([](const testsupport::RecordedRequest&) { return Reply::Text("OK|claro|105"); });
  HttpsServer reserva;
  reserva.RouteOperation(0, Reply::Text("OK|reserva|105"));

  // The primary is http: the fallback answers.
  Inicia(claro.BaseAddress(), reserva.BaseAddress());
  ASSERT_TRUE(claro.BaseAddress().startsWith(QStringLiteral("http://")));
  EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)), "OK|reserva|105");
  EXPECT_EQ(claro.RequestCount(), 0u);
  const QString log = Log();
  EXPECT_TRUE(log.contains(QStringLiteral("|lgErro|Erro web|Endereço do serviço recusado, precisa ser https: ") +
                           claro.BaseAddress() + QStringLiteral("kvn.php\r\n")))
      << S(log);
  EXPECT_FALSE(TemSenha(log)) << S(log);

  // Both are http: a service that cannot be reached.
  Inicia(claro.BaseAddress(), claro.BaseAddress());
  EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)), "Erro web: endereço do serviço recusado: precisa ser https");
  EXPECT_EQ(claro.RequestCount(), 0u);
  EXPECT_FALSE(TemSenha(Log()));
}

TEST_F(Web, RedirecionamentoParaHttpERecusado) {
  HttpsServer claro(HttpsServer::Certificate::None);
  claro.SetDefault([](const testsupport::RecordedRequest&) { return Reply::Text("OK|claro|105"); });
  HttpsServer principal, reserva;
  // The service sends the whole request, password included, to plain http.
  principal.RouteOperation(0, [&claro](const testsupport::RecordedRequest& r) {
    return Reply::Redirect(S(claro.Url(r.target)));
  });
  reserva.RouteOperation(0, Reply::Text("OK|reserva|105"));
  Inicia(principal.BaseAddress(), reserva.BaseAddress());

  EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)), "OK|reserva|105");
  EXPECT_EQ(principal.RequestCount(), 1u);
  EXPECT_EQ(claro.RequestCount(), 0u);
  const QString log = Log();
  const QString linha =
      QStringLiteral("|lgErro|Erro web|Redirecionamento do serviço para endereço que não é https recusado: ");
  EXPECT_TRUE(log.contains(linha + principal.BaseAddress() + QStringLiteral("kvn.php\r\n"))) << S(log);
  EXPECT_FALSE(TemSenha(log)) << S(log);

  // With no fallback left, the failure says why.
  Inicia(principal.BaseAddress(), principal.BaseAddress());
  EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)),
            "Erro web: redirecionamento para endereço que não é https recusado");
  EXPECT_EQ(claro.RequestCount(), 0u);
}

// While a request waits, timers and posted events are handled (the window
// stays painted), but a click never runs inside it.
TEST_F(Web, NenhumCliqueRodaDuranteOPedido) {
  HttpsServer servico;
  auto liberada = std::make_shared<std::atomic<bool>>(false);
  servico.RouteOperation(0, [liberada](const testsupport::RecordedRequest&) {
    for (int i = 0; i < 6000 && !*liberada; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Reply::Text("OK|x|105");
  });
  Inicia(servico.BaseAddress(), servico.BaseAddress());

  QPushButton botao(QStringLiteral("Atualizar"));
  botao.resize(100, 30);
  botao.show();
  int cliquesDentro = 0, cliquesFora = 0;
  QObject::connect(&botao, &QPushButton::clicked, [&] {
    (platform::BlockingWork::Active() ? cliquesDentro : cliquesFora)++;
  });
  int passo = 0;
  QTimer relogio;
  relogio.setInterval(20);
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    if (servico.RequestCount() < 1) return;
    if (passo == 0) {
      // A click arrives while the request waits.
      const QPointF meio(50, 15);
      for (QEvent::Type tipo : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons apertados = tipo == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QCoreApplication::postEvent(
            &botao, new QMouseEvent(tipo, meio, botao.mapToGlobal(meio), Qt::LeftButton, apertados, Qt::NoModifier));
      }
    } else if (passo == 2) {
      // By now the posted click has been handed out.
      *liberada = true;
    }
    ++passo;
  });
  relogio.start();

  EXPECT_EQ(S(ConsultaWeb(RequisicaoKvn(0), true)), "OK|x|105");
  relogio.stop();
  EXPECT_GE(passo, 3) << "timers run while the request waits";
  EXPECT_EQ(cliquesDentro, 0);
  EXPECT_FALSE(platform::BlockingWork::Active());
  *liberada = true;
}

// A close asked for while a request waits stops it at once, with no second
// attempt on the fallback, and runs once the request has ended.
TEST_F(Web, FechamentoDuranteOPedidoInterrompeSemReserva) {
  HttpsServer principal, reserva;
  principal.RouteOperation(0, principal.Silent());
  reserva.RouteOperation(0, Reply::Text("OK|reserva|105"));
  Inicia(principal.BaseAddress(), reserva.BaseAddress());

  bool seguraDurante = false;
  bool ativoAoFechar = true;
  int fechamentos = 0;
  QTimer relogio;
  relogio.setInterval(20);
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    if (principal.RequestCount() < 1 || seguraDurante) return;
    seguraDurante = platform::HoldClose([&] {
      ++fechamentos;
      ativoAoFechar = platform::BlockingWork::Active();
    });
  });
  relogio.start();

  const QString r = ConsultaWeb(RequisicaoKvn(0), true);
  relogio.stop();
  EXPECT_TRUE(seguraDurante);
  EXPECT_EQ(fechamentos, 1);
  EXPECT_FALSE(ativoAoFechar) << "the held close runs after the request";
  EXPECT_TRUE(r.startsWith(QStringLiteral("Erro web: "))) << S(r);
  EXPECT_EQ(reserva.RequestCount(), 0u);
  EXPECT_EQ(S(urlBase), S(principal.BaseAddress()));
  // Outside a request nothing is held.
  EXPECT_FALSE(platform::HoldClose([] {}));
}

}  // namespace
