// Stands between sshd and OpenSSH's own sftp-server, for the tests of file
// servers that report less about a file. The client's requests reach
// sftp-server unchanged (it reads this process's stdin itself); its replies
// pass through here, and every SSH_FXP_ATTRS reply (the answer to STAT,
// LSTAT and FSTAT) comes back without the fields named on the command line.
// Each reply changed adds a line "<flags before> <flags after>" (hexadecimal)
// to the record file, and each mode changed a line "modo <before> <after>"
// (octal), so the test can see that the filter did its work.
//
//   sftp_filtro <record file> [tamanho] [tipo] [permissoes]
//       tamanho     no size    (SSH_FILEXFER_ATTR_SIZE)
//       tipo        no permissions, and so no file type
//                              (SSH_FILEXFER_ATTR_PERMISSIONS)
//       permissoes  the permission bits alone: the mode without its file
//                   type bits (S_IFMT), 0644 for a regular file
//
// Exit status: sftp-server's; 2 on bad arguments or a record file that
// cannot be opened, 3 on a reply that is not an SFTP packet.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kSftpServer[] = "/usr/lib/openssh/sftp-server";

// SFTP version 3 (draft-ietf-secsh-filexfer-02).
constexpr unsigned char kAttrs = 105;
constexpr uint32_t kTamanho = 0x00000001;
constexpr uint32_t kDonos = 0x00000002;
constexpr uint32_t kPermissoes = 0x00000004;
constexpr uint32_t kTempos = 0x00000008;
constexpr uint32_t kTipoDoArquivo = 0170000;  // S_IFMT
// sftp-server's own limit is 256 KiB of data per reply.
constexpr uint32_t kMaiorPacote = 1u << 24;

bool LeTudo(int fd, char* dados, size_t tamanho) {
  while (tamanho > 0) {
    const ssize_t n = ::read(fd, dados, tamanho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    dados += n;
    tamanho -= static_cast<size_t>(n);
  }
  return true;
}

bool EscreveTudo(int fd, const char* dados, size_t tamanho) {
  while (tamanho > 0) {
    const ssize_t n = ::write(fd, dados, tamanho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    dados += n;
    tamanho -= static_cast<size_t>(n);
  }
  return true;
}

uint32_t Le32(const std::string& s, size_t pos) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[pos + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

void Poe32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
}

// The reply's body (type, id, then its fields) with the fields to drop taken
// out of an SSH_FXP_ATTRS reply, and the file type out of its mode when
// soPermissoes is set; any other reply, or one too short for the fields its
// flags announce, unchanged.
std::string Reescreve(const std::string& corpo, uint32_t tirar, bool soPermissoes, int registro) {
  if (corpo.size() < 9 || static_cast<unsigned char>(corpo[0]) != kAttrs) return corpo;
  const uint32_t flags = Le32(corpo, 5);
  std::string novo = corpo.substr(0, 5);
  Poe32(novo, flags & ~tirar);
  size_t pos = 9;
  // Copies (or skips) a field of that many bytes when the flag is set.
  const auto campo = [&](uint32_t flag, size_t bytes) {
    if (!(flags & flag)) return true;
    if (pos + bytes > corpo.size()) return false;
    if (!(tirar & flag)) novo.append(corpo, pos, bytes);
    pos += bytes;
    return true;
  };
  if (!campo(kTamanho, 8) || !campo(kDonos, 8)) return corpo;
  // Where the mode stands in the new reply, when it is kept there.
  const size_t modo = novo.size();
  if (!campo(kPermissoes, 4) || !campo(kTempos, 8)) return corpo;
  novo.append(corpo, pos, std::string::npos);  // the extended pairs, as they were
  char linha[64];
  int n = std::snprintf(linha, sizeof linha, "%x %x\n", flags, flags & ~tirar);
  EscreveTudo(registro, linha, static_cast<size_t>(n));
  if (soPermissoes && (flags & kPermissoes) && !(tirar & kPermissoes)) {
    const uint32_t antes = Le32(novo, modo);
    std::string depois;
    Poe32(depois, antes & ~kTipoDoArquivo);
    novo.replace(modo, 4, depois);
    n = std::snprintf(linha, sizeof linha, "modo %o %o\n", antes, antes & ~kTipoDoArquivo);
    EscreveTudo(registro, linha, static_cast<size_t>(n));
  }
  return novo;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  uint32_t tirar = 0;
  bool soPermissoes = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "tamanho") == 0) {
      tirar |= kTamanho;
    } else if (std::strcmp(argv[i], "tipo") == 0) {
      tirar |= kPermissoes;
    } else if (std::strcmp(argv[i], "permissoes") == 0) {
      soPermissoes = true;
    } else {
      return 2;
    }
  }
  const int registro = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (registro < 0) {
    std::fprintf(stderr, "sftp_filtro: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }

  int respostas[2];
  if (::pipe2(respostas, O_CLOEXEC) != 0) return 2;
  const pid_t servidor = ::fork();
  if (servidor < 0) return 2;
  if (servidor == 0) {
    if (::dup2(respostas[1], STDOUT_FILENO) < 0) ::_exit(127);
    ::execl(kSftpServer, "sftp-server", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(respostas[1]);
  ::close(STDIN_FILENO);  // the requests are sftp-server's alone

  int resultado = 0;
  for (;;) {
    std::string cabecalho(4, '\0');
    if (!LeTudo(respostas[0], cabecalho.data(), 4)) break;  // sftp-server has ended
    const uint32_t tamanho = Le32(cabecalho, 0);
    if (tamanho == 0 || tamanho > kMaiorPacote) {
      resultado = 3;
      break;
    }
    std::string corpo(tamanho, '\0');
    if (!LeTudo(respostas[0], corpo.data(), tamanho)) {
      resultado = 3;
      break;
    }
    const std::string novo = Reescreve(corpo, tirar, soPermissoes, registro);
    std::string pacote;
    Poe32(pacote, static_cast<uint32_t>(novo.size()));
    pacote += novo;
    if (!EscreveTudo(STDOUT_FILENO, pacote.data(), pacote.size())) break;  // the client is gone
  }
  ::close(respostas[0]);
  ::close(STDOUT_FILENO);
  if (resultado != 0) ::kill(servidor, SIGTERM);
  int estado = 0;
  while (::waitpid(servidor, &estado, 0) < 0 && errno == EINTR) {
  }
  if (resultado != 0) return resultado;
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : 1;
}
