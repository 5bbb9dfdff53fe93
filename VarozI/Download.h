#pragma once
// File download with a progress dialog, the program's own version, and the
// self-update through the setup program.
#include <QString>
#include <QtGlobal>

namespace platform {
class SmoothMessageDialog;
}

// The progress dialog of the running transfer; null outside BaixaArquivo.
extern platform::SmoothMessageDialog* dlgDownload;

// The transfer's events. They touch only statusDownload and dlgDownload, so
// they are static and no object is ever made.
class Eventos {
 public:
  Eventos() = delete;
  // After each block: size bytes so far of totsize (0 when not announced).
  static void wCopyProgress(int fileidx, quint64 size, quint64 totsize);
  // Last event of every transfer that did not break down on a write.
  static void wCopyDone();
  // A failed transfer; ErrorCode is the reply status, or 3.
  static void wCopyErro(int ErrorCode);
};

// Downloads endereco into destino (a full local path), deleting an old file
// there first; the progress dialog shows textoDialogo when mostraDialogo is
// set. Always answers 0: the outcome is statusDownload ("OK" or "ERR") and
// the file. When an old file cannot be deleted nothing happens at all. The
// file is always created new (a link put there meanwhile is never followed);
// an https address is never left for plain http by a redirection. A transfer
// that has run for 30 s fails as soon as fewer than 30 KiB arrived within its
// latest 30 s (ajustes().limites; counted here, whatever the sending
// pattern); it also fails past limiteSegundos in all (0: no bound), when
// its body goes above limiteBytes (0: no bound), and when it does not fit in
// the free space of the disk that holds destino, announced or not: an
// announced length above either is refused before a byte is written, and a
// body without one stops before it would pass them. A failed transfer leaves
// no file; motivo, when given, receives why it failed (empty after "OK").
int BaixaArquivo(const QString& endereco, const QString& destino, const QString& textoDialogo,
                 bool mostraDialogo, qint64 limiteBytes = 0, int limiteSegundos = 0, QString* motivo = nullptr);

// The program's file version.
void VersaoArquivo(quint16& maior, quint16& menor, quint16& release, quint16& build);
// maior + "." + menor with two digits at least: 1.05, 1.10, 1.123.
QString TextoVersao(quint16 maior, quint16 menor);
// TextoVersao of the program's own version.
QString VersaoPrograma();

// Fetches the setup program (HTTPS only, redirections included, at most
// ajustes().limites.setupBytes and the free space of the disk) into a new
// folder of its own below the temporary folder that only this user can
// enter, starts it with "/silent" and asks the application to end; one retry
// after 3 seconds, then "Download error" (also when the file cannot be
// started). Every failed attempt, and a setup program that cannot be
// started, writes why into the daily log file.
void AtualizaPrograma(const QString& endereco);
