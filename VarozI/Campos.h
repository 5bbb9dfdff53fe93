#pragma once
// Reading the service's "|"-separated replies.
#include <QString>
#include <QStringList>

// n-th field (from 1); "Erro" when there is none or the text is empty; for
// n below 0, the number of fields in decimal.
QString PegaCampo(const QString& texto, int n, const QString& separador);
// Every field of the text in one pass: element n-1 is what PegaCampo(texto,
// n, separador) answers for each n from 1 to the number of fields. An empty
// text (or separator) has none.
QStringList SeparaCampos(const QString& texto, const QString& separador);
// Non-overlapping occurrences of procura in texto.
int ContaOcorrencias(const QString& procura, const QString& texto);
// The digits of texto (and with pontuacao its ',' and '.'), in order.
QString SoNumeros(const QString& texto, bool pontuacao);
