#pragma once
// Shared state of the common helpers and their set-up.
#include <QString>

extern QString caminhoexe;     // program folder, ending in '/'
extern QString urlBase;        // base address in use for the web service
extern QString urlReserva;     // fallback base address
extern int emIngles;           // non-zero: English captions
extern QString idInstalacao;   // 32 upper-case hexadecimal digits
extern QString nomeSistema;    // program label of every log line
extern int estiloClaro;        // 0: dark dialogs
extern QString ultimoLog;      // text of the last logged line
extern QString statusDownload; // "INI", "OK", "ERR", or empty before any transfer

// Sets up the common helpers: program folder, settings, service addresses
// and installation identifier.
void IniciaComum(int idioma);

// The identifier of this installation: the same at every start on the same
// machine, user and program folder.
QString CalculaIdInstalacao(const QString& pasta);
