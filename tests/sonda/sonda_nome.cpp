// Makes one request for a host name inside a mount namespace of its own in
// which /etc/resolv.conf and /etc/nsswitch.conf are the files given, so the
// test that starts it decides where the name lookups go without touching the
// machine's own settings. Writes its events to stdout, one a line:
//   pronto                  the namespace is in place; the request starts
//   voltou <outcome> <text>  the request returned
// Exit status: 0 after "voltou", 77 when the namespace cannot be made (no
// privilege for it), 2 on bad arguments.
//
//   sonda_nome <resolv.conf> <nsswitch.conf> http <url> <connect seconds>
//   sonda_nome <resolv.conf> <nsswitch.conf> http-fechar <url>
//       (the request is stopped as a closing program stops it, as soon as a
//        line arrives on stdin)
//   sonda_nome <resolv.conf> <nsswitch.conf> sftp <host> <limit seconds> <known_hosts>
#include <QString>

#include <sched.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/http_client.h"
#include "platform/sftp_client.h"

namespace {

constexpr int kSemPrivilegio = 77;

bool Existe(const char* caminho) {
  struct stat st {};
  return ::stat(caminho, &st) == 0;
}

// A private copy of the mount table, with the two files laid over the
// machine's. Nothing of it is seen outside this process.
bool IsolaResolvedor(const char* resolv, const char* nsswitch) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (!Existe("/etc/resolv.conf") || ::mount(resolv, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
    return false;
  }
  // Without the file the C library's default already asks DNS.
  if (Existe("/etc/nsswitch.conf") && ::mount(nsswitch, "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
    return false;
  }
  return true;
}

void Diz(const std::string& linha) {
  std::fputs((linha + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Texto(const QString& q) {
  std::string s = q.toStdString();
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

const char* NomeDaFalha(platform::HttpReply::Failure f) {
  switch (f) {
    case platform::HttpReply::Failure::None: return "resposta";
    case platform::HttpReply::Failure::Network: return "rede";
    case platform::HttpReply::Failure::NotHttps: return "nao-https";
    case platform::HttpReply::Failure::TooLarge: return "grande";
    case platform::HttpReply::Failure::Aborted: return "interrompida";
  }
  return "?";
}

// True once anything (a line, or the end of the pipe) is waiting on stdin.
bool PedidoDeFechamento() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string modo = argv[3];
  if (!IsolaResolvedor(argv[1], argv[2])) {
    std::fprintf(stderr, "sonda_nome: %s\n", std::strerror(errno));
    return kSemPrivilegio;
  }
  Diz("pronto");

  if (modo == "http" && argc == 6) {
    platform::HttpOptions opcoes;
    opcoes.connectSeconds = std::atol(argv[5]);
    const platform::HttpReply r = platform::HttpGet(QString::fromLocal8Bit(argv[4]), opcoes);
    Diz(std::string("voltou ") + NomeDaFalha(r.failure) + " " + Texto(r.error));
    return 0;
  }
  if (modo == "http-fechar" && argc == 5) {
    platform::HttpOptions opcoes;
    opcoes.connectSeconds = 0;  // only the close ends this one
    opcoes.keepGoing = [] { return !PedidoDeFechamento(); };
    const platform::HttpReply r = platform::HttpGet(QString::fromLocal8Bit(argv[4]), opcoes);
    Diz(std::string("voltou ") + NomeDaFalha(r.failure) + " " + Texto(r.error));
    return 0;
  }
  if (modo == "sftp" && argc == 7) {
    platform::SshSettings ajustes;
    ajustes.host = QString::fromLocal8Bit(argv[4]);
    ajustes.port = 22;
    ajustes.user = QStringLiteral("ninguem");
    ajustes.password = QStringLiteral("nada");
    ajustes.timeoutSeconds = std::atoi(argv[5]);
    ajustes.knownHostsFile = QString::fromLocal8Bit(argv[6]);
    platform::SftpClient sftp;
    const bool ok = sftp.Connect(ajustes);
    Diz(std::string("voltou ") + (ok ? "conectou " : "falhou ") + Texto(sftp.Error()));
    return 0;
  }
  return 2;
}
