#include "servidor.h"

#include <httplib.h>

#include <QDir>
#include <QFile>

#include <pthread.h>
#include <sys/socket.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "servico.h"

namespace {

// One line per request: the path and query as sent, the password's value
// replaced by whether it was right.
class RegistroPedidos {
 public:
  bool Abre(const QString& arquivo) {
    // Asking for no log file is not an error; Anota then writes nothing.
    if (arquivo.isEmpty()) return true;
    // Opened for appending, so successive runs accumulate in the same file.
    saida_.open(QFile::encodeName(arquivo).toStdString(), std::ios::app);
    return saida_.is_open();
  }

  void Anota(const httplib::Request& pedido, bool senhaCerta) {
    if (!saida_.is_open()) return;
    std::string linha = pedido.target;
    const std::size_t interrogacao = linha.find('?');
    if (interrogacao != std::string::npos) {
      // Starts at the '?' and visits each '&', so every senha parameter is masked, not just the
      // first: "?operacao=0&senha=x" is logged as "?operacao=0&senha=[certa]" or "[errada]".
      for (std::size_t i = interrogacao; i != std::string::npos; i = linha.find('&', i + 1)) {
        if (linha.compare(i + 1, 6, "senha=") != 0) continue;
        const std::size_t inicio = i + 7;
        const std::size_t fim = linha.find('&', inicio);
        // With no following '&', the value runs to the end of the line.
        linha.replace(inicio, (fim == std::string::npos ? linha.size() : fim) - inicio,
                      senhaCerta ? "[certa]" : "[errada]");
      }
    }
    // Only the write is locked; the line itself is a local copy built by each request thread.
    std::lock_guard<std::mutex> trava(mutex_);
    saida_ << linha << '\n';
    saida_.flush();
  }

 private:
  std::mutex mutex_;
  std::ofstream saida_;
};

void ServeArquivo(const QString& arquivo, const char* tipo, httplib::Response& resposta) {
  QFile f(arquivo);
  // An empty path is how Servico reports that there is no such file, so it gets the same 404 as an
  // unreadable one.
  if (arquivo.isEmpty() || !f.open(QIODevice::ReadOnly)) {
    resposta.status = 404;
    resposta.set_content("Not Found", "text/plain; charset=utf-8");
    return;
  }
  // The whole file is read into memory before the reply is sent.
  const QByteArray bytes = f.readAll();
  resposta.set_content(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), tipo);
}

void Rotas(httplib::Server& servidor, Servico& servico, RegistroPedidos& registro, bool principalFalha) {
  // The logger runs for every route, so requests outside kvn.php are logged too. servico and
  // registro are captured by reference and must outlive the server, as the locals of Serve do.
  servidor.set_logger([&](const httplib::Request& pedido, const httplib::Response&) {
    registro.Anota(pedido, servico.SenhaCerta(pedido.params));
  });
  const char* texto = "text/plain; charset=utf-8";
  servidor.Get(R"(/(db2?)/kvn\.php)", [&servico, principalFalha, texto](const httplib::Request& pedido,
                                                                         httplib::Response& resposta) {
    // matches[1] is the captured "db" or "db2", so with principalFalha only /db/ answers 503 while
    // /db2/ keeps answering.
    if (principalFalha && pedido.matches[1] == "db") {
      resposta.status = 503;
      resposta.set_content("Service Unavailable", texto);
      return;
    }
    resposta.set_content(servico.Responde(pedido.params), texto);
  });
  // Both /db/ and /db2/ serve the same logo; the captured digits go through ArquivoLogo, which
  // also limits their length.
  servidor.Get(R"(/db2?/par/([0-9]+)\.png)", [&servico](const httplib::Request& pedido, httplib::Response& resposta) {
    ServeArquivo(servico.ArquivoLogo(pedido.matches[1]), "image/png", resposta);
  });
  servidor.Get("/downloads/KorvinaSetup.exe", [&servico](const httplib::Request&, httplib::Response& resposta) {
    ServeArquivo(servico.ArquivoSetup(), "application/octet-stream", resposta);
  });
  servidor.Get("/parceiros", [](const httplib::Request&, httplib::Response& resposta) {
    resposta.set_redirect("/parceiros/");
  });
  servidor.Get("/parceiros/", [&servico](const httplib::Request&, httplib::Response& resposta) {
    resposta.set_content(servico.PaginaParceiros(), "text/html; charset=utf-8");
  });
}

}  // namespace

int Serve(const Opcoes& opcoes, const QString& senha) {
  // Both checks run before any socket is opened, so a wrong folder fails at once with exit code 2.
  if (!QDir(opcoes.dados).exists()) {
    std::fprintf(stderr, "kvn_servico_local: pasta de dados inexistente: %s\n", qPrintable(opcoes.dados));
    return 2;
  }
  if (!QFile::exists(opcoes.dados + QStringLiteral("/estrategias.txt"))) {
    std::fprintf(stderr, "kvn_servico_local: falta %s/estrategias.txt\n", qPrintable(opcoes.dados));
    return 2;
  }
  RegistroPedidos registro;
  if (!registro.Abre(opcoes.log)) {
    std::fprintf(stderr, "kvn_servico_local: não consegui abrir %s\n", qPrintable(opcoes.log));
    return 2;
  }
  // Relative paths are made absolute once here, and Servico builds every file path from them.
  QString dados = QDir(opcoes.dados).absolutePath();
  QString raiz = opcoes.sftpRaiz.isEmpty() ? QString() : QDir(opcoes.sftpRaiz).absolutePath();
  Servico servico(ConfigServico{dados, senha, opcoes.versao, raiz});

  // The server's threads inherit this mask, so only the waiting thread below
  // ever receives the stop signals.
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGINT);
  sigaddset(&sinais, SIGTERM);
  sigaddset(&sinais, SIGHUP);
  // This must happen before the server threads and the watcher start so that they inherit the
  // mask; sigwait below also needs the signals blocked.
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
  // Without this, a client closing early would kill the process with SIGPIPE on the next write.
  signal(SIGPIPE, SIG_IGN);

  httplib::SSLServer servidor(QFile::encodeName(opcoes.certificado).constData(),
                              QFile::encodeName(opcoes.chave).constData());
  if (!servidor.is_valid()) {
    std::fprintf(stderr, "kvn_servico_local: certificado ou chave inválidos (%s, %s)\n", qPrintable(opcoes.certificado),
                 qPrintable(opcoes.chave));
    return 2;
  }
  servidor.set_tcp_nodelay(true);
  // Address reuse only: with port reuse (the library's default) a second
  // server could bind a port that is already served and share its requests.
  servidor.set_socket_options([](socket_t sock) {
    int sim = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
  });
  Rotas(servidor, servico, registro, opcoes.principalFalha);

  // Port 0 picks a free port and returns it, or -1; a fixed port gives back itself, or -1 when
  // binding fails. Only loopback is bound.
  const int porta = opcoes.porta == 0 ? servidor.bind_to_any_port("127.0.0.1")
                                      : (servidor.bind_to_port("127.0.0.1", opcoes.porta) ? opcoes.porta : -1);
  if (porta <= 0) {
    std::fprintf(stderr, "kvn_servico_local: não consegui escutar em 127.0.0.1:%d\n", opcoes.porta);
    return 2;
  }

  std::thread vigia([&servidor, sinais] {
    int sinal = 0;
    sigwait(&sinais, &sinal);
    servidor.stop();
  });
  // Printed only after binding, so a reader of stdout can connect as soon as it sees the line,
  // even with port 0.
  std::printf("escutando https://127.0.0.1:%d/\n", porta);
  std::fflush(stdout);
  const bool ok = servidor.listen_after_bind();
  // Wakes the waiting thread when the loop ended by itself.
  pthread_kill(vigia.native_handle(), SIGTERM);
  vigia.join();
  return ok ? 0 : 1;
}
