// Closing the main window while a request to the service waits: the request
// stops at once, with no second attempt, and the window closes as it always
// does (closing line, configuration saved, exit code 3).
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

#include "app/forms/TfrmPrincipal.h"
#include "support/https_server.h"
#include "support/janela.h"

namespace {

using testsupport::HttpsServer;
using testsupport::Reply;

TEST(Fechamento, DuranteUmPedidoInterrompeEFecha) {
  struct Caso {
    const char* nome;
    int operacao;         // the request that never gets its reply
    bool peloGerenciador;  // the close comes as the window manager's, else close()
  };
  const Caso casos[] = {
      {"close() durante a saudação", 0, false},
      {"fechamento pelo gerenciador de janelas durante a lista", 1, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    HttpsServer principal, reserva;
    principal.RouteOperation(0, c.operacao == 0 ? principal.Silent() : [](const testsupport::RecordedRequest&) {
      return Reply::Text("OK|x|105");
    });
    principal.RouteOperation(1, principal.Silent());
    reserva.SetDefault([](const testsupport::RecordedRequest&) { return Reply::Text("OK|x|105"); });
    testsupport::JanelaTeste t(principal.BaseAddress(), reserva.BaseAddress());
    // A platform makes start-up run the update, and so the list request.
    if (c.operacao == 1) testsupport::CriaNelogica(t.appdata(), QStringLiteral("Profit"));

    bool pedido = false;
    QTimer relogio;
    relogio.setInterval(20);
    QObject::connect(&relogio, &QTimer::timeout, [&] {
      if (pedido || principal.OperationCount(c.operacao) < 1) return;
      pedido = true;
      TfrmPrincipal* janela = t.janela();
      if (c.peloGerenciador && janela->windowHandle()) {
        QCoreApplication::postEvent(janela->windowHandle(), new QCloseEvent);
      } else {
        janela->close();
      }
    });
    relogio.start();
    t.Inicia();
    relogio.stop();

    EXPECT_TRUE(pedido);
    EXPECT_EQ(t.saidas, QList<int>{3});
    EXPECT_TRUE(t.ArquivoLog().contains(QStringLiteral("|Korvina|lgInfo|Fechar|Korvina encerrando\r\n")));
    EXPECT_EQ(principal.OperationCount(c.operacao), 1u);
    EXPECT_EQ(principal.OperationCount(2), 0u);
    EXPECT_EQ(reserva.RequestCount(), 0u) << "a stopped request is never tried again";
  }
}

}  // namespace
