#include "VarozI/Tela.h"

#include <QWidget>

QRect AjustaRetangulo(const QRect& janela, const QRect& area) {
  QRect r = janela;
  // Right and bottom come last, so a window larger than the area ends with
  // its right and bottom edges on the area's.
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.left() + r.width() > area.left() + area.width()) r.moveLeft(area.left() + area.width() - r.width());
  if (r.top() < area.top()) r.moveTop(area.top());
  if (r.top() + r.height() > area.top() + area.height()) r.moveTop(area.top() + area.height() - r.height());
  return r;
}

void AjustaNaTela(QWidget* janela, const QRect& area) {
  if (!janela) return;
  const QRect fora = janela->frameGeometry();
  const QRect novo = AjustaRetangulo(fora, area);
  if (novo.topLeft() != fora.topLeft()) janela->move(novo.topLeft());
}
