// ConsultaWeb against real HTTPS servers on loopback: the switch to the
// fallback address, failure texts, and what the service sees of a request.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>

#include "VarozI/Campos.h"
#include "VarozI/Comum.h"
#include "VarozI/Web.h"
#include "support/https_server.h"
#include "support/service_ini.h"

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

}  // namespace
