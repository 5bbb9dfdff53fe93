#pragma once
// The one way the program talks to the maker's web service.
#include <QList>
#include <QPair>
#include <QString>

// GET of urlBase + requisicao (relativo) or of requisicao itself. Answers the
// reply body decoded as UTF-8, or "Erro web: " + the failure's message. The
// first failed relative request switches urlBase to urlReserva for good.
// Only https is used, redirections included (an http address is a failure,
// with a line in the log file). Each attempt fails after 15 s without a
// connection (a hung name lookup included), 30 s without a byte, or 60 s in
// all (ajustes().limites), and on a reply above 4 MiB. A close of the main
// window asked for while the request runs stops it at once (no second
// attempt) and then runs.
QString ConsultaWeb(const QString& requisicao, bool relativo);

// "kvn.php?senha=...&com_idm=...&operacao=n" followed by the operation's
// keys; every value is escaped for the address.
QString RequisicaoKvn(int operacao, const QList<QPair<QString, QString>>& chaves = {});
