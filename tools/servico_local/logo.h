#pragma once
// A partner logo for the demo: a 166x40 PNG with a gradient and a text.
// Needs a QGuiApplication.
#include <QString>

bool GeraLogo(const QString& arquivo, const QString& texto, QString* erro);
