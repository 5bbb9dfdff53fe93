#pragma once
#include <QString>

// A service version number as text: a point before the last two characters
// (105 -> 1.05, 12 -> .12, 5 -> .5).
QString Versao(int nversao);
