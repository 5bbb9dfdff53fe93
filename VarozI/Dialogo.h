#pragma once
// The program's message dialogs: one common look and a modal message.
#include <QString>

namespace platform {
class SmoothMessageDialog;
}

// Gives the dialog the common look: dark (or light, by estiloClaro), centred
// on the screen, centred Tahoma text, blue buttons. Only the buttons the
// dialog holds now are coloured, so add them first.
void EstiloDialogo(platform::SmoothMessageDialog& dlg);

// Shows a modal message with "OK" (and, for tipo 2, a cancel button) and
// returns 1 after "OK", 2 after the cancel button; -1 when the dialog could
// not be shown. The text is the dialog's HTML: text from outside the
// program (a file name, an error text) goes into it escaped.
int Mensagem(int tipo, const QString& titulo, const QString& texto);
