// Name lookups that never get an answer. A request with a short connect
// limit, a request stopped by a closing program, and an SFTP connection all
// return, and their process ends, while the lookup is still unanswered. The
// request runs in a child process (tests/sonda) whose own mount namespace
// points the resolver at a UDP socket of this test on loopback that takes
// every query and answers none.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <string>
#include <vector>

#include "support/arquivos.h"

extern char** environ;

namespace {

// The name asked for; nothing outside the sink ever hears of it.
const std::string kNome = "sem-resposta.korvina.test";

// How long the test waits for the child before it calls the request stuck.
// The resolver is told to wait far longer than this (5 tries of 30 s), so a
// child that is done before it never had an answer to its lookup.
constexpr auto kGuarda = std::chrono::seconds(60);

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// A UDP socket on a loopback address, port 53, that reads DNS queries and
// never answers them.
struct Sumidouro {
  Fd sock;
  std::string endereco;
  int erro = 0;

  Sumidouro() {
    for (const char* candidato : {"127.83.79.53", "127.83.79.54", "127.101.53.7"}) {
      Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(53);
      ::inet_pton(AF_INET, candidato, &a.sin_addr);
      if (s.fd >= 0 && ::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::swap(sock.fd, s.fd);
        endereco = candidato;
        return;
      }
      erro = errno;
    }
  }
  // Reads every waiting query; true when one asked for kNome.
  bool Consultado() const {
    bool visto = false;
    char pacote[1500];
    for (;;) {
      const ssize_t n = ::recv(sock.fd, pacote, sizeof pacote, 0);
      if (n <= 0) return visto;
      // The name's first label as it travels in a query.
      if (std::string(pacote, static_cast<std::size_t>(n)).find("sem-resposta") != std::string::npos) visto = true;
    }
  }
};

struct Caso {
  const char* nome;
  std::vector<std::string> argumentos;  // after the two files
  bool fechaNaConsulta;                 // asks the child to stop once its lookup is seen
  const char* voltou;                   // start of the child's "voltou" line
};

struct Execucao {
  std::vector<std::string> eventos;  // in order: "consulta", and the child's lines
  bool terminou = false;             // the child ended before the guard
  int status = -1;                   // its exit status
};

class ResolucaoSemResposta : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a private resolver for a child process needs root";
    ASSERT_TRUE(sumidouro.sock.fd >= 0) << "no loopback address free on UDP port 53: " << std::strerror(sumidouro.erro);
    ASSERT_TRUE(pasta.isValid());
    resolv = pasta.filePath(QStringLiteral("resolv.conf")).toStdString();
    nsswitch = pasta.filePath(QStringLiteral("nsswitch.conf")).toStdString();
    ASSERT_TRUE(testsupport::Grava(QString::fromStdString(resolv),
                                   QByteArray::fromStdString("nameserver " + sumidouro.endereco +
                                                             "\noptions timeout:30 attempts:5\n")));
    ASSERT_TRUE(testsupport::Grava(QString::fromStdString(nsswitch), "hosts: files dns\n"));
  }

  Execucao Roda(const Caso& c) {
    Execucao e;
    pid_t filho = -1;
    int entrada[2], saida[2];
    if (::pipe2(entrada, O_CLOEXEC) != 0 || ::pipe2(saida, O_CLOEXEC) != 0) return e;
    Fd escreve(entrada[1]), le(saida[0]);
    {
      Fd filhoLe(entrada[0]), filhoEscreve(saida[1]);
      posix_spawn_file_actions_t acoes;
      posix_spawn_file_actions_init(&acoes);
      posix_spawn_file_actions_adddup2(&acoes, filhoLe.fd, STDIN_FILENO);
      posix_spawn_file_actions_adddup2(&acoes, filhoEscreve.fd, STDOUT_FILENO);
      std::vector<std::string> args{SONDA_NOME, resolv, nsswitch};
      args.insert(args.end(), c.argumentos.begin(), c.argumentos.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      const int rc = ::posix_spawn(&filho, SONDA_NOME, &acoes, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&acoes);
      if (rc != 0) return e;
    }

    const auto limite = std::chrono::steady_clock::now() + kGuarda;
    std::string pendente;
    bool consultado = false;
    // A query is taken before the child's lines in each round: the child
    // sends it before it can say that its request returned.
    for (;;) {
      const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
      if (falta.count() <= 0) break;
      pollfd p[2] = {{le.fd, POLLIN, 0}, {sumidouro.sock.fd, POLLIN, 0}};
      if (::poll(p, 2, static_cast<int>(falta.count())) < 0 && errno != EINTR) break;
      if ((p[1].revents & POLLIN) && sumidouro.Consultado() && !consultado) {
        consultado = true;
        e.eventos.push_back("consulta");
        if (c.fechaNaConsulta) (void)!::write(escreve.fd, "fechar\n", 7);
      }
      if (p[0].revents & (POLLIN | POLLHUP)) {
        char bloco[512];
        const ssize_t n = ::read(le.fd, bloco, sizeof bloco);
        if (n <= 0) {
          e.terminou = true;  // the child is gone: its stdout closed
          break;
        }
        pendente.append(bloco, static_cast<std::size_t>(n));
        for (std::size_t fim; (fim = pendente.find('\n')) != std::string::npos; pendente.erase(0, fim + 1)) {
          e.eventos.push_back(pendente.substr(0, fim));
        }
      }
    }
    if (!e.terminou) ::kill(filho, SIGKILL);
    int status = 0;
    while (::waitpid(filho, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
    return e;
  }

  Sumidouro sumidouro;
  QTemporaryDir pasta;
  std::string resolv, nsswitch;
};

TEST_F(ResolucaoSemResposta, PedidoEConexaoVoltamSemEsperarAConsulta) {
  const std::string knownHosts = pasta.filePath(QStringLiteral("known_hosts")).toStdString();
  const Caso casos[] = {
      {"pedido com 1 s para conectar", {"http", "https://" + kNome + ":8443/db/kvn.php", "1"}, false,
       "voltou rede "},
      {"fechamento durante a consulta", {"http-fechar", "https://" + kNome + ":8443/db/kvn.php"}, true,
       "voltou interrompida "},
      {"conexão SFTP com 1 s de limite", {"sftp", kNome, "1", knownHosts}, false,
       "voltou falhou Cannot resolve sem-resposta.korvina.test: no answer in 1 s"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const Execucao e = Roda(c);
    if (e.status == 77) GTEST_SKIP() << "no private resolver for a child here (mount namespace or /etc/resolv.conf)";
    EXPECT_TRUE(e.terminou) << "the request was still waiting for the lookup after " << kGuarda.count() << " s";
    if (!e.terminou) continue;
    EXPECT_EQ(e.status, 0);
    // The lookup was really asked, and the request came back after that
    // with no answer ever sent. (The child says "pronto" before its lookup
    // starts, but the two may be read in either order.)
    EXPECT_EQ(e.eventos.size(), 3u) << ::testing::PrintToString(e.eventos);
    if (e.eventos.size() != 3u) continue;
    EXPECT_EQ(e.eventos[e.eventos[0] == "consulta" ? 1 : 0], "pronto") << ::testing::PrintToString(e.eventos);
    EXPECT_TRUE(e.eventos[0] == "consulta" || e.eventos[1] == "consulta") << ::testing::PrintToString(e.eventos);
    EXPECT_EQ(e.eventos[2].rfind(c.voltou, 0), 0u) << e.eventos[2];
  }
}

}  // namespace
