#include "VarozI/Web.h"

#include <QUrl>

#include "VarozI/Ajustes.h"
#include "VarozI/Comum.h"
#include "VarozI/Log.h"
#include "platform/application.h"
#include "platform/http_client.h"

namespace {

// No reply of the service comes near this size; a longer one is refused.
constexpr qint64 limiteResposta = 4 * 1024 * 1024;

struct Resposta {
  bool ok = false;
  bool interrompida = false;  // the program is closing: no second attempt
  QString texto;              // the body, or the failure's message
};

// The address as the log file may show it: no query (the password travels
// there), no user or password of its own.
QString ParaOLog(const QString& endereco) {
  const QUrl url(endereco);
  if (url.isValid()) return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
  return endereco.left(endereco.indexOf(QLatin1Char('?')));
}

Resposta Tenta(const QString& endereco, platform::BlockingWork& espera) {
  const QUrl url(endereco, QUrl::StrictMode);
  const QString esquema = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() ||
      (esquema != QLatin1String("https") && esquema != QLatin1String("http"))) {
    // Missing settings leave the base address empty; that reads as a
    // service that cannot be reached.
    return {false, false, QStringLiteral("endereço do serviço ausente ou inválido (veja korvina.ini)")};
  }
  if (esquema != QLatin1String("https")) {
    // The password travels in the query: never in the clear.
    GravaLog(lgErro, QStringLiteral("Erro web"),
             QStringLiteral("Endereço do serviço recusado, precisa ser https: ") + ParaOLog(endereco), true);
    return {false, false, QStringLiteral("endereço do serviço recusado: precisa ser https")};
  }
  platform::HttpOptions opcoes;
  opcoes.headers = {{"User-Agent", "VisualBasicWWW"}, {"charset", "latin1"}};
  opcoes.caFile = ajustes().servico.certificados;
  opcoes.httpsOnly = true;
  opcoes.maxBodyBytes = limiteResposta;
  // A service that trickles its reply is a failed request too.
  opcoes.totalSeconds = ajustes().limites.pedidoSegundos;
  opcoes.keepGoing = [&espera] { return espera.Pump(); };
  const platform::HttpReply r = platform::HttpGet(endereco, opcoes);
  using Falha = platform::HttpReply::Failure;
  switch (r.failure) {
    case Falha::None:
      break;
    case Falha::Aborted:
      return {false, true, QStringLiteral("pedido interrompido: o programa está fechando")};
    case Falha::TooLarge:
      return {false, false, QStringLiteral("resposta do serviço acima de 4 MiB, recusada")};
    case Falha::NotHttps:
      GravaLog(lgErro, QStringLiteral("Erro web"),
               QStringLiteral("Redirecionamento do serviço para endereço que não é https recusado: ") +
                   ParaOLog(endereco),
               true);
      return {false, false, QStringLiteral("redirecionamento para endereço que não é https recusado")};
    case Falha::Network:
      return {false, false, r.error};
  }
  if (r.status >= 300) {
    // A final 3xx is a redirection that could not be followed.
    return {false, false, r.reason.isEmpty() ? QStringLiteral("HTTP %1").arg(r.status) : r.reason};
  }
  return {true, false, QString::fromUtf8(r.body)};
}

QString Codifica(const QString& valor) { return QString::fromLatin1(QUrl::toPercentEncoding(valor)); }

QString Consulta(const QString& requisicao, bool relativo, platform::BlockingWork& espera) {
  const Resposta r = Tenta(relativo ? urlBase + requisicao : requisicao, espera);
  if (r.ok) return r.texto;
  if (relativo && !r.interrompida && urlBase != urlReserva) {
    // The first failure moves every later request to the fallback for good.
    urlBase = urlReserva;
    return Consulta(requisicao, relativo, espera);
  }
  return QStringLiteral("Erro web: ") + r.texto;
}

}  // namespace

QString ConsultaWeb(const QString& requisicao, bool relativo) {
  // The window is painted and the termination signal heard while the
  // request waits, but no click runs inside it; a close asked for meanwhile
  // stops the request and runs as soon as it has ended.
  platform::BlockingWork espera;
  return Consulta(requisicao, relativo, espera);
}

QString RequisicaoKvn(int operacao, const QList<QPair<QString, QString>>& chaves) {
  const QString idm = operacao == 8 ? QString(32, QLatin1Char('1')) : idInstalacao;
  QString req = QStringLiteral("kvn.php?senha=") + Codifica(ajustes().servico.senha) +
                QStringLiteral("&com_idm=") + Codifica(idm) + QStringLiteral("&operacao=") +
                QString::number(operacao);
  for (const auto& [chave, valor] : chaves) req += QLatin1Char('&') + chave + QLatin1Char('=') + Codifica(valor);
  return req;
}
