#pragma once
// Reading the service's "|"-separated replies.
#include <QString>

// n-th field (from 1); "Erro" when there is none or the text is empty; for
// n below 0, the number of fields in decimal.
QString PegaCampo(const QString& texto, int n, const QString& separador);
// Non-overlapping occurrences of procura in texto.
int ContaOcorrencias(const QString& procura, const QString& texto);
// The digits of texto (and with pontuacao its ',' and '.'), in order.
QString SoNumeros(const QString& texto, bool pontuacao);
