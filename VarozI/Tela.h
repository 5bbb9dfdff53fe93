#pragma once
// Keeping windows inside a screen area.
#include <QRect>

class QWidget;

// The window's outer rectangle moved inside the area as far as it fits.
QRect AjustaRetangulo(const QRect& janela, const QRect& area);
void AjustaNaTela(QWidget* janela, const QRect& area);
