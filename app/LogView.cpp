// The log view: every line goes to the daily file and to the list.
#include <QApplication>
#include <QPalette>

#include "app/Logador.h"
#include "app/forms/TfrmPrincipal.h"
#include "platform/shell.h"

namespace {

// Windows system colour constants (0x80000000 | index) as palette colours.
QColor CorDoSistema(quint32 indice) {
  const QPalette p = QApplication::palette();
  switch (indice) {
    case 5: return p.color(QPalette::Base);            // window
    case 8: return p.color(QPalette::Text);            // window text
    case 13: return p.color(QPalette::Highlight);      // highlight
    case 14: return p.color(QPalette::HighlightedText);
    case 15: return p.color(QPalette::Button);         // button face
    case 18: return p.color(QPalette::ButtonText);
    case 16: return p.color(QPalette::Dark);           // button shadow
    case 20: return p.color(QPalette::Light);          // button highlight
    case 24: return p.color(QPalette::ToolTipBase);
    default: return p.color(QPalette::Window);
  }
}

}  // namespace

QString CorHTML(quint32 cor) {
  if ((cor & 0xFF000000u) == 0x80000000u) {
    const QColor c = CorDoSistema(cor & 0xFFu);
    cor = static_cast<quint32>(c.red()) | (static_cast<quint32>(c.green()) << 8) |
          (static_cast<quint32>(c.blue()) << 16);
  }
  return QStringLiteral("#%1%2%3")
      .arg(cor & 0xFFu, 2, 16, QLatin1Char('0'))
      .arg((cor >> 8) & 0xFFu, 2, 16, QLatin1Char('0'))
      .arg((cor >> 16) & 0xFFu, 2, 16, QLatin1Char('0'))
      .toUpper();
}

// A line is plain text, often with text from outside the program in it
// (names and replies of the service, file names, error texts). The daily
// file, the lasting record, holds the whole line as it is. The list gets it
// escaped, so that it shows exactly as it is and no markup of its own ever
// gets read, and cut to a length that the list lays out at once.
void TfrmPrincipal::LogarKVN(const QString& logMsg, quint32 cor, tipoLog lgtipo) {
  GravaLogTexto(lgtipo, QStringLiteral("Korvina"), logMsg, true);
  const QString texto = Encurta(logMsg, maxLinhaLog).toHtmlEscaped();
  const QString item = cor == cores::nenhuma
                           ? texto
                           : QStringLiteral("<BODY bgcolor=\"") + CorHTML(cor) + QStringLiteral("\">") + texto +
                                 QStringLiteral("</body>");
  mmLog->setUpdatesEnabled(false);
  mmLog->AddItem(item);
  mmLog->setUpdatesEnabled(true);
  mmLog->SetTopIndex(mmLog->count() - 1);
}

void TfrmPrincipal::mmLogClick() {
  if (!mmLog->Hint.isEmpty()) platform::OpenWithDesktop(mmLog->Hint);
  mmLog->Tag = 1;
}
