// Wall time of one update run of 150 strategies against the HTTPS test server
// and the test sshd, set beside the waits the run itself makes (20 ms after
// each details request, 50 ms after each entry, 100 ms before each download)
// plus the time the peers need for the same requests made directly.
// Two cases: every local copy already current, and every file downloaded.
// Needs root (the sshd fixture). Usage: bench_atualiza [atuais|baixadas]
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "VarozI/Ajustes.h"
#include "VarozI/Comum.h"
#include "VarozI/Web.h"
#include "app/Estrategia.h"
#include "app/forms/TfrmConfig.h"
#include "app/forms/TfrmPrincipal.h"
#include "platform/sftp_client.h"
#include "support/https_server.h"
#include "support/janela.h"
#include "support/sshd_server.h"

namespace {

// Sets the scale of both loops: the expected "Concluído: 150/150" line, the count of installed
// files and every wait total below all grow with it.
constexpr int kEstrategias = 150;
// Ids run from kPrimeiroId + 1 to kPrimeiroId + kEstrategias, here 700100001 to 700100150, and
// name both the server files and the details replies.
constexpr int kPrimeiroId = 700100000;
constexpr int kTamanho = 16 * 1024;  // bytes of each strategy file

// One strategy as the servers offer it, kept in a map keyed by id; md5 is filled in after
// construction, from conteudo.
struct Oferta {
  QString nome;
  QByteArray conteudo;
  QString md5;
};

// Upper-case hex, the form used both in the server file names and in the details reply, so the two
// always agree.
QString Md5(const QByteArray& dados) {
  return QString::fromLatin1(QCryptographicHash::hash(dados, QCryptographicHash::Md5).toHex().toUpper());
}

bool Grava(const QString& caminho, const QByteArray& dados) {
  QFile f(caminho);
  return f.open(QIODevice::WriteOnly) && f.write(dados) == dados.size();
}

// Deterministic content: a linear congruential sequence seeded from i, one byte per step taken
// from the state's top 8 bits, so each strategy gets its own kTamanho bytes and every rerun
// reproduces them.
QByteArray Conteudo(int i) {
  QByteArray dados;
  dados.reserve(kTamanho);
  quint32 x = 2166136261u ^ static_cast<quint32>(i);
  while (dados.size() < kTamanho) {
    x = x * 1664525u + 1013904223u;
    dados.append(static_cast<char>(x >> 24));
  }
  return dados;
}

double Segundos(qint64 ns) { return ns / 1e9; }

// One run; false when it did not complete. baixar: no local copies.
bool Mede(bool baixar) {
  const char* rotulo = baixar ? "150 downloaded" : "150 current";
  testsupport::SshdServer sshd;
  if (!sshd.Start()) {
    std::fprintf(stderr, "sshd: %s\n", qPrintable(sshd.Error()));
    return false;
  }
  std::map<int, Oferta> ofertas;
  QStringList ids;
  // Each file lands in the sshd's folder as <id>-<md5>.kv_, the name the direct download below
  // asks for under /kvn/.
  for (int i = 1; i <= kEstrategias; ++i) {
    const int id = kPrimeiroId + i;
    // Names are zero-padded to three digits: i = 7 gives "Estratégia 007".
    Oferta o{QStringLiteral("Estratégia %1").arg(i, 3, 10, QLatin1Char('0')), Conteudo(i), QString()};
    o.md5 = Md5(o.conteudo);
    if (!Grava(sshd.KvnDir() + QStringLiteral("/%1-%2.kv_").arg(id).arg(o.md5), o.conteudo)) {
      std::fprintf(stderr, "cannot write the server's files\n");
      return false;
    }
    ofertas[id] = o;
    ids << QString::number(id);
  }

  testsupport::HttpsServer web;
  web.RouteOperation(0, testsupport::Reply::Text("OK|x|105"));
  // Operation 1 lists every id, separated by '|', in the order the loop made them.
  web.RouteOperation(1, testsupport::Reply::Text(ids.join(QLatin1Char('|')).toStdString()));
  // When the last details request arrived: splits the run into its two loops.
  std::atomic<qint64> ultimoDetalhe{0};
  const auto agora = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // Operation 2 stamps each request's time into ultimoDetalhe, which Mede reads after the run. An
  // id not in ofertas gets "0|"; a known one gets its id, name, version 105 and digest.
  web.RouteOperation(2, [&ofertas, &ultimoDetalhe, agora](const testsupport::RecordedRequest& r) {
    ultimoDetalhe = agora();
    const auto it = ofertas.find(std::stoi(r.Param("kvn_id")));
    if (it == ofertas.end()) return testsupport::Reply::Text("0|");
    return testsupport::Reply::Text((QString::number(it->first) + QLatin1Char('|') + it->second.nome +
                                     QStringLiteral("|105|") + it->second.md5 + QStringLiteral("|x|0|x|1|x|1|x|0|x"))
                                        .toStdString());
  });

  testsupport::JanelaTeste t(web.BaseAddress(), web.BaseAddress(),
                             {{"sftp", "servidor", sshd.Host()}, {"sftp", "porta", QString::number(sshd.Port())}});
  TfrmPrincipal* w = t.Inicia();
  frmConfig->chkcfg_plataformaok->setChecked(false);
  const QString nelogica = testsupport::CriaNelogica(t.appdata(), QStringLiteral("Profit"));
  testsupport::CriaVertex(t.appdata(), QStringLiteral("Vector"));
  w->pProfit(QString());
  // In the current case each local copy is written with the very bytes the server offers, under
  // the strategy's name in caminhokvn.
  if (!baixar) {
    for (const auto& [id, o] : ofertas) {
      if (!Grava(w->caminhokvn + o.nome + QStringLiteral(".kv_"), o.conteudo)) {
        std::fprintf(stderr, "cannot write the local copies\n");
        return false;
      }
    }
  }

  QElapsedTimer relogio;
  // inicio comes from the same steady clock as ultimoDetalhe, so detalhes is the span from the
  // start of Atualiza to the last details request.
  const qint64 inicio = agora();
  relogio.start();
  w->Atualiza();
  const qint64 rodada = relogio.nsecsElapsed();
  const qint64 detalhes = ultimoDetalhe - inicio;

  // %1 is used twice, so the expected line reads "Concluído: 150/150".
  const QString esperado = QStringLiteral("Concluído: %1/%1").arg(kEstrategias);
  if (!t.TextosLog().contains(esperado)) {
    std::fprintf(stderr, "[%s] the run did not complete; last line: %s\n", rotulo,
                 qPrintable(t.TextosLog().value(t.TextosLog().size() - 2)));
    return false;
  }
  const int instaladas = QDir(nelogica + QStringLiteral("strategy/Nelogica")).entryList(QDir::Files).size();
  if (instaladas != kEstrategias) {
    std::fprintf(stderr, "[%s] %d strategies installed, expected %d\n", rotulo, instaladas, kEstrategias);
    return false;
  }

  // The peers' share: the same requests (and sessions) made directly, with no waits.
  relogio.restart();
  // Operation 1 once, then operation 2 for each id, as the run makes them.
  ConsultaWeb(RequisicaoKvn(1), true);
  for (const auto& [id, o] : ofertas)
    ConsultaWeb(RequisicaoKvn(2, {{QStringLiteral("kvn_id"), QString::number(id)}}), true);
  const qint64 web_ns = relogio.nsecsElapsed();
  qint64 sftp_ns = 0;
  // Only the downloaded case fetches files. Each file gets its own connect, download and
  // disconnect into a throwaway folder, named by its digest.
  if (baixar) {
    QTemporaryDir destino;
    const AjustesSftp& a = ajustes().sftp;
    const platform::SshSettings conexao{a.servidor, a.porta, a.usuario, a.senha, a.hostsConhecidos, 40};
    relogio.restart();
    for (const auto& [id, o] : ofertas) {
      platform::SftpClient sftp;
      if (!sftp.Connect(conexao) ||
          !sftp.Download(QStringLiteral("/kvn/%1-%2.kv_").arg(id).arg(o.md5), destino.filePath(o.md5))) {
        std::fprintf(stderr, "direct download: %s\n", qPrintable(sftp.Error()));
        return false;
      }
      sftp.Disconnect();
    }
    sftp_ns = relogio.nsecsElapsed();
  }

  // Computed in milliseconds, then seconds: 150 x 20 + 150 x 50 = 10500 ms gives 10.5 s, and the
  // downloaded case adds 150 x 100 ms for 25.5 s.
  const double esperas = (kEstrategias * 20 + kEstrategias * 50 + (baixar ? kEstrategias * 100 : 0)) / 1000.0;
  const double servidor = Segundos(web_ns + sftp_ns);
  const double parede = Segundos(rodada);
  std::printf("[%s] update run wall time             %8.3f s\n", rotulo, parede);
  std::printf("[%s] prescribed waits                 %8.3f s  (%d x 20 ms + %d x 50 ms%s)\n", rotulo, esperas,
              kEstrategias, kEstrategias, baixar ? " + 150 x 100 ms" : "");
  std::printf("[%s] server time (same requests direct) %6.3f s  (web %.3f s, sftp %.3f s)\n", rotulo, servidor,
              Segundos(web_ns), Segundos(sftp_ns));
  std::printf("[%s]   list + details loop (to last request) %6.3f s  (waits %.3f s)\n", rotulo,
              Segundos(detalhes), kEstrategias * 0.020);
  // The entries loop's waits are the total less the 150 x 20 ms of the details loop: 7.5 s, or
  // 22.5 s when downloading.
  std::printf("[%s]   entries loop (after it)        %8.3f s  (waits %.3f s)\n", rotulo,
              Segundos(rodada - detalhes), esperas - kEstrategias * 0.020);
  std::printf("[%s] wall / waits                     %8.3f\n", rotulo, parede / esperas);
  std::printf("[%s] wall / (waits + server)          %8.3f  (target <= 1.05)\n", rotulo,
              parede / (esperas + servidor));
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString qual = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  bool ok = true;
  // Mede is called before && ok, so a failed first case still lets the second one run; with no
  // argument, both run.
  if (qual.isEmpty() || qual == QLatin1String("atuais")) ok = Mede(false) && ok;
  if (qual.isEmpty() || qual == QLatin1String("baixadas")) ok = Mede(true) && ok;
  return ok ? 0 : 1;
}
