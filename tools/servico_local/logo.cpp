/*
 * Paints a 166x40 image on a transparent background, then saves it as PNG. The image holds a
 * rounded gradient box, a filled circle at the left and texto in bold white 15-pixel type beside
 * it. Returns false, with erro set, when saving fails.
 */
#include "logo.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

bool GeraLogo(const QString& arquivo, const QString& texto, QString* erro) {
  QImage imagem(166, 40, QImage::Format_ARGB32);
  imagem.fill(Qt::transparent);
  {
    QPainter p(&imagem);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fundo(0, 0, 166, 40);
    fundo.setColorAt(0.0, QColor(0x0B, 0x3C, 0x5D));
    fundo.setColorAt(1.0, QColor(0x32, 0x8C, 0xC1));
    p.setPen(Qt::NoPen);
    p.setBrush(fundo);
    p.drawRoundedRect(QRectF(0.5, 0.5, 165, 39), 6, 6);
    p.setBrush(QColor(0xF2, 0xB1, 0x34));
    p.drawEllipse(QRectF(8, 8, 24, 24));
    QFont fonte(QStringLiteral("DejaVu Sans"));
    fonte.setPixelSize(15);
    fonte.setBold(true);
    p.setFont(fonte);
    p.setPen(Qt::white);
    p.drawText(QRectF(38, 0, 124, 40), Qt::AlignVCenter | Qt::AlignLeft, texto);
  }
  if (!imagem.save(arquivo, "PNG")) {
    *erro = QStringLiteral("não consegui gravar %1").arg(arquivo);
    return false;
  }
  return true;
}
