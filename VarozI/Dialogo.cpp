/*
 * Shows modal messages through the platform dialog class. Mensagem builds the dialog and its
 * buttons, then EstiloDialogo applies the shared look and colours the buttons it finds.
 */
#include "VarozI/Dialogo.h"

#include <QApplication>

#include <memory>

#include "VarozI/Comum.h"
#include "platform/smooth_dialog.h"

using platform::SmoothMessageDialog;

void EstiloDialogo(SmoothMessageDialog& dlg) {
  // estiloClaro 0 picks the dark style; any other value picks the light one.
  dlg.uiStyle = estiloClaro == 0 ? platform::DialogUIStyle::Office2019Black : platform::DialogUIStyle::Office2013White;
  dlg.htmlLocation = platform::HtmlLocation::CenterCenter;
  dlg.position = platform::DialogPosition::ScreenCenter;
  dlg.margin = 2;
  dlg.captionFillGradient = platform::FillGradient::Solid;
  dlg.captionFontColor = 0;
  dlg.captionFontHeight = -13;
  dlg.captionFontName = QStringLiteral("Tahoma");
  dlg.captionFillOpacity = 255;
  dlg.captionFillOpacityTo = 255;
  dlg.fillOpacity = 255;
  dlg.fillOpacityTo = 255;
  dlg.htmlFontHeight = -12;
  dlg.htmlFontName = QStringLiteral("Tahoma");
  dlg.minimumWidthPx = 250;
  dlg.minimumHeightPx = 100;
  dlg.buttonAreaGradientMirror = platform::FillGradient::Solid;
  // Only buttons already added are coloured, which is why Mensagem appends them before this call.
  for (auto& botao : dlg.buttons) {
    botao.color = 0xB8583A;
    botao.colorFocused = 0xB85800;
  }
}

int Mensagem(int tipo, const QString& titulo, const QString& texto) {
  try {
    // Widgets need a QApplication; under a bare QCoreApplication or none at all, the answer is -1
    // without a dialog.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return -1;
    auto dlg = std::make_unique<SmoothMessageDialog>();
    dlg->modal = true;
    dlg->caption = titulo;
    dlg->progressVisible = false;
    dlg->htmlText = QStringLiteral("<br>") + texto + QStringLiteral("<br>");
    // OK answers 1 and, for tipo 2, the cancel button answers 2; ExecuteDialog's result is passed
    // through as is.
    dlg->buttons.append({QStringLiteral("OK"), 1, true});
    if (tipo == 2) {
      dlg->buttons.append({emIngles != 0 ? QStringLiteral("Cancel") : QStringLiteral("Cancelar"), 2, true});
    }
    EstiloDialogo(*dlg);
    return dlg->ExecuteDialog();
  } catch (...) {
    return -1;
  }
}
