#pragma once
// The one way the program talks to the maker's web service.
#include <QList>
#include <QPair>
#include <QString>

// GET of urlBase + requisicao (relativo) or of requisicao itself. Answers the
// reply body decoded as UTF-8, or "Erro web: " + the failure's message. The
// first failed relative request switches urlBase to urlReserva for good.
QString ConsultaWeb(const QString& requisicao, bool relativo);

// "kvn.php?senha=...&com_idm=...&operacao=n" followed by the operation's
// keys; every value is escaped for the address.
QString RequisicaoKvn(int operacao, const QList<QPair<QString, QString>>& chaves = {});
