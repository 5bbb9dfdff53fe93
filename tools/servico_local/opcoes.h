#pragma once
// Command line of kvn_servico_local and the service password it serves.
#include <QString>
#include <QStringList>

#include <optional>

struct Opcoes {
  bool ajuda = false;
  // Server mode.
  int porta = -1;             // 0: any free port (printed once listening)
  QString certificado;        // PEM of the server certificate (chain allowed)
  QString chave;              // PEM of its private key
  QString dados;              // data folder (see TextoAjuda)
  QString senhaArquivo;       // file whose first line is the service password
  QString ini;                // or a korvina.ini whose [servico] senha is used
  QString versao;             // current program version, digits only (105)
  QString log;                // optional: one line per request
  QString sftpRaiz;           // optional: chroot of the file server (holds kvn/)
  bool principalFalha = false;  // /db/kvn.php answers 503, /db2/ keeps working
  // Logo mode: writes a PNG and ends.
  QString geraLogo;
  QString textoLogo;
};

struct OpcoesLidas {
  std::optional<Opcoes> opcoes;
  QString erro;
};

// args without the program name.
OpcoesLidas LeOpcoes(const QStringList& args);

QString TextoAjuda();

// The password from --senha-arquivo or from --ini; empty optional and a
// reason in erro when neither gives one.
std::optional<QString> LeSenha(const Opcoes& opcoes, QString* erro);
