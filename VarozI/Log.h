#pragma once
// The daily log file below the program folder.
#include <QDateTime>
#include <QString>

enum tipoLog { lgOperacao = 0, lgInfo = 1, lgErro = 2, lgSQL = 3 };

QString NomeTipoLog(tipoLog tipo);
// Appends one line to today's file; never fails to its caller.
void GravaLog(tipoLog tipo, const QString& titulo, const QString& texto, bool forcar);
// The text without its tags.
QString TiraTags(const QString& texto);
// caminhoexe + "Logs/" + yyyymmdd + "-" + PROGRAM NAME + ".log" for that day.
QString ArquivoLog(const QDate& dia);
