#include "VarozI/Web.h"

#include <QUrl>

#include "VarozI/Ajustes.h"
#include "VarozI/Comum.h"
#include "platform/http_client.h"

namespace {

struct Resposta {
  bool ok = false;
  QString texto;  // the body, or the failure's message
};

bool EnderecoValido(const QString& endereco) {
  const QUrl url(endereco, QUrl::StrictMode);
  const QString esquema = url.scheme().toLower();
  return url.isValid() && (esquema == QLatin1String("https") || esquema == QLatin1String("http")) &&
         !url.host().isEmpty();
}

Resposta Tenta(const QString& endereco) {
  if (!EnderecoValido(endereco)) {
    // Missing settings leave the base address empty; that reads as a
    // service that cannot be reached.
    return {false, QStringLiteral("endereço do serviço ausente ou inválido (veja korvina.ini)")};
  }
  platform::HttpOptions opcoes;
  opcoes.headers = {{"User-Agent", "VisualBasicWWW"}, {"charset", "latin1"}};
  opcoes.caFile = ajustes().servico.certificados;
  const platform::HttpReply r = platform::HttpGet(endereco, opcoes);
  if (!r.transferred) return {false, r.error};
  if (r.status >= 300) {
    // A final 3xx is a redirection that could not be followed.
    return {false, r.reason.isEmpty() ? QStringLiteral("HTTP %1").arg(r.status) : r.reason};
  }
  return {true, QString::fromUtf8(r.body)};
}

QString Codifica(const QString& valor) { return QString::fromLatin1(QUrl::toPercentEncoding(valor)); }

}  // namespace

QString ConsultaWeb(const QString& requisicao, bool relativo) {
  const Resposta r = Tenta(relativo ? urlBase + requisicao : requisicao);
  if (r.ok) return r.texto;
  if (relativo && urlBase != urlReserva) {
    // The first failure moves every later request to the fallback for good.
    urlBase = urlReserva;
    return ConsultaWeb(requisicao, relativo);
  }
  return QStringLiteral("Erro web: ") + r.texto;
}

QString RequisicaoKvn(int operacao, const QList<QPair<QString, QString>>& chaves) {
  const QString idm = operacao == 8 ? QString(32, QLatin1Char('1')) : idInstalacao;
  QString req = QStringLiteral("kvn.php?senha=") + Codifica(ajustes().servico.senha) +
                QStringLiteral("&com_idm=") + Codifica(idm) + QStringLiteral("&operacao=") +
                QString::number(operacao);
  for (const auto& [chave, valor] : chaves) req += QLatin1Char('&') + chave + QLatin1Char('=') + Codifica(valor);
  return req;
}
