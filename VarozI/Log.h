#pragma once
// The daily log file below the program folder.
#include <QDateTime>
#include <QString>

#include <functional>

enum tipoLog { lgOperacao = 0, lgInfo = 1, lgErro = 2, lgSQL = 3 };

QString NomeTipoLog(tipoLog tipo);
// Appends one line to today's file; never fails to its caller.
void GravaLog(tipoLog tipo, const QString& titulo, const QString& texto, bool forcar);
// GravaLog with its clock given: relogio is read once for the file's day and
// once more for the line's time stamp.
void GravaLogEm(const std::function<QDateTime()>& relogio, tipoLog tipo, const QString& titulo,
                const QString& texto, bool forcar);
// GravaLog for a text that is plain already (the lines of the log view): it
// is written as it is, a '<' in it being a character and not a tag.
void GravaLogTexto(tipoLog tipo, const QString& titulo, const QString& texto, bool forcar);
void GravaLogTextoEm(const std::function<QDateTime()>& relogio, tipoLog tipo, const QString& titulo,
                     const QString& texto, bool forcar);
// Whatever a file line is written with, it stays one line: every control
// character (C0, DEL, C1) and the Unicode line and paragraph separators
// become a space.
QString SemControles(const QString& texto);
// Text from outside the program as a line shows it: at most `maximo`
// characters; a longer text is cut there (never inside a surrogate pair)
// and ends in "…".
QString Encurta(const QString& texto, qsizetype maximo);
// The text without its tags.
QString TiraTags(const QString& texto);
// caminhoexe + "Logs/" + yyyymmdd + "-" + PROGRAM NAME + ".log" for that day.
QString ArquivoLog(const QDate& dia);
// The program name of the log files for an executable file name: a to z
// upper-cased (nothing else changed), then every ".EXE" removed.
QString NomeProgramaLog(const QString& executavel);
// "dd/mm/yyyy-hh:nn:ss" with the locale's date and time separators.
QString CarimboLog(const QDateTime& momento);
