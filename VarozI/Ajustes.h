#pragma once
// The program's settings, read from korvina.ini beside the executable: the
// service addresses and its password, the trusted certificates, the setup
// and partner addresses, and the file server's account.
#include <QString>
#include <QtGlobal>

struct AjustesServico {
  QString basePrincipal;   // https://host/db/
  QString baseReserva;     // https://host/db/
  QString senha;
  QString certificados;    // absolute path of a PEM file, or empty for the system store
  QString setup;           // address of the setup program
  QString parceiros;       // address of the partner page
};

struct AjustesSftp {
  QString servidor;        // host name; the fallback base address's host when not set
  int porta = 8888;        // 8888 when not set or not a port number
  QString usuario;         // "kvnftp" when not set
  QString senha;
  QString hostsConhecidos; // absolute path of the known_hosts file; <pasta>known_hosts when not set
};

// Limits of the network work. Fixed in the program, not read from
// korvina.ini.
struct AjustesLimites {
  // A whole service request, each attempt on its own (the fallback's too),
  // and a whole partner-logo download.
  int pedidoSegundos = 60;
  // Downloads (partner logo, setup program) fail once they have run for
  // downloadJanelaSegundos and fewer than downloadBytesPorJanela bytes
  // arrived within the latest downloadJanelaSegundos, however the bytes were
  // spread over it (a sender of short bursts with long silences between
  // them is judged by what the bursts add up to).
  int downloadJanelaSegundos = 30;
  qint64 downloadBytesPorJanela = 30 * 1024;
  // The setup program, announced or not; the free space of the disk that
  // holds its folder bounds it as well.
  qint64 setupBytes = 256 * 1024 * 1024;
};

struct Ajustes {
  bool carregado = false;  // the file was read
  QString erro;            // why not, when it was not
  AjustesServico servico;
  AjustesSftp sftp;
  AjustesLimites limites;
};

// Reads <pasta>korvina.ini. A missing file or key leaves that value at its
// default named above, else empty (and says so in erro); nothing here fails
// harder than that.
Ajustes CarregaAjustes(const QString& pasta);

// The settings in force, read once by IniciaComum.
const Ajustes& ajustes();
void DefineAjustes(const Ajustes& novos);
