// The real korvina executable, copied alone with its korvina.ini into a
// temporary program folder, against the HTTPS test server and sshd.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

#include "support/arquivos.h"
#include "support/https_server.h"
#include "support/janela.h"
#include "support/service_ini.h"
#include "support/sshd_server.h"

using testsupport::HttpsServer;
using testsupport::Reply;

namespace {

// Each test gets a fresh program folder holding only a copy of the executable. The greeting,
// operation 0, answers "OK|x|105" unless a test routes operation 0 again before starting the
// program.
class Programa : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the executable is copied here; korvina.ini appears only once Configura runs, so every
    // test calls Configura (or WriteServiceIni) before Inicia.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVINA_EXE), pasta.Path() + QStringLiteral("korvina")));
    // Tests that want a refused greeting or another version route operation 0 again, as at 547,
    // 562 and 602.
    web.RouteOperation(0, Reply::Text("OK|x|105"));
  }

  void Configura(const QList<testsupport::IniValue>& mais = {}) {
    // Both base addresses point at the same server, so primary and fallback are one; `mais` adds
    // keys such as the sftp host and port or the installer address.
    ASSERT_TRUE(testsupport::WriteServiceIni(pasta.Path(), web.BaseAddress(), web.BaseAddress(), mais));
  }

  void Inicia(const QStringList& argumentos) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window open with no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // APPDATA and TMPDIR point at per-test temporary folders, so platform installs made by
    // CriaNelogica and anything the program writes to the temp folder stay inside the test.
    env.insert(QStringLiteral("APPDATA"), appdata.path());
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    processo.setProcessEnvironment(env);
    processo.setWorkingDirectory(pasta.Path());
    processo.start(pasta.Path() + QStringLiteral("korvina"), argumentos);
    // This only confirms the launch; each test waits for the end or for a log line itself.
    ASSERT_TRUE(processo.waitForStarted());
  }

  // Waits for a text in the daily log file (the program writes as it goes).
  bool EsperaNoLog(const QString& texto) {
    // The log is polled every 50 ms for up to 60 s.
    QDeadlineTimer limite(60000);
    while (!limite.hasExpired()) {
      if (testsupport::TextoDosLogs(pasta.Path()).contains(texto)) return true;
      // Once the program has ended, the log is read one last time, since the text may have been
      // written just before exit.
      if (processo.state() == QProcess::NotRunning) return testsupport::TextoDosLogs(pasta.Path()).contains(texto);
      QThread::msleep(50);
    }
    return false;
  }

  testsupport::ProgramFolder pasta;
  QTemporaryDir appdata, temp;
  HttpsServer web;
  // Declared last, so it is destroyed first; QProcess kills a still-running child on destruction,
  // before the servers and folders it uses go away.
  QProcess processo;
};

TEST_F(Programa, CompactoComSucessoTerminaSozinhoComCodigo3) {
  testsupport::SshdServer sshd;
  ASSERT_TRUE(sshd.Start()) << sshd.Error().toStdString();
  const QByteArray conteudo = "estrategia";
  const QString md5 = testsupport::Md5(conteudo);
  // The file on sshd is named "<id>-<md5>.kv_", with the same id and digest that operations 1 and
  // 2 announce below.
  ASSERT_TRUE(testsupport::Grava(sshd.KvnDir() + QStringLiteral("/700000001-") + md5 + QStringLiteral(".kv_"), conteudo));
  web.RouteOperation(1, Reply::Text("700000001"));
  web.RouteOperation(2, Reply::Text(("700000001|Única|105|" + md5 + "|x|0|x|1|x|1|x|0|x").toStdString()));
  Configura({{"sftp", "servidor", sshd.Host()}, {"sftp", "porta", QString::number(sshd.Port())}});
  // The returned install path is where the downloaded strategy is expected at the end.
  const QString inst = testsupport::CriaNelogica(appdata.path(), QStringLiteral("Profit"));
  // The running-platform option is on by default; no platform runs here.
  Inicia({QStringLiteral("/compacto")});
  // With /compacto and a successful run, the program ends on its own, so no signal is sent.
  ASSERT_TRUE(processo.waitForFinished(120000));
  EXPECT_EQ(processo.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(processo.exitCode(), 3);
  const QString log = testsupport::TextoDosLogs(pasta.Path());
  // Log lines end in CR LF, so the expected texts include "\r\n".
  EXPECT_TRUE(log.startsWith(QStringLiteral("Log start\r\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("|Korvina|lgInfo|Korvina|Sistema iniciado.\r\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("|Korvina|lgInfo|Korvina|Concluído: 1/1\r\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("|Korvina|lgInfo|Fechar|Korvina encerrando\r\n")));
  EXPECT_TRUE(QFile::exists(pasta.Path() + QStringLiteral("db/DadosD.sqlite")));
  ASSERT_EQ(testsupport::Le(inst + QStringLiteral("strategy/Nelogica/Única.kvn")), conteudo);
}

TEST_F(Programa, SemPlataformaEsperaEFechaComCodigo3) {
  Configura();
  // Upper-case switch, yet the program still reaches the point where its window waits.
  Inicia({QStringLiteral("/COMPACTO")});
  ASSERT_TRUE(EsperaNoLog(QStringLiteral("Sistema iniciado.")));
  // The greeting has been answered and the window waits for the user.
  QDeadlineTimer limite(30000);
  while (web.RequestCount() < 1 && !limite.hasExpired()) QThread::msleep(20);
  // Still running after the greeting proves it did not end by itself; SIGTERM then closes it with
  // code 3 and the closing log line.
  EXPECT_EQ(processo.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(processo.processId()), SIGTERM);
  ASSERT_TRUE(processo.waitForFinished(30000));
  EXPECT_EQ(processo.exitCode(), 3);
  EXPECT_TRUE(testsupport::TextoDosLogs(pasta.Path()).contains(QStringLiteral("|Korvina|lgInfo|Fechar|Korvina encerrando\r\n")));
}

TEST_F(Programa, SaudacaoRecusadaTerminaSemLinhaDeFechamento) {
  web.RouteOperation(0, Reply::Text("NAO|x|105"));
  Configura();
  Inicia({});
  ASSERT_TRUE(processo.waitForFinished(60000));
  // A refused greeting ends with a code other than 3. It shows the connection error on stderr, and
  // the log has the start line but no closing line.
  EXPECT_NE(processo.exitCode(), 3);
  EXPECT_TRUE(QString::fromUtf8(processo.readAllStandardError())
                  .contains(QStringLiteral("Não foi possível conectar no servidor.")));
  const QString log = testsupport::TextoDosLogs(pasta.Path());
  EXPECT_TRUE(log.contains(QStringLiteral("Sistema iniciado.")));
  EXPECT_FALSE(log.contains(QStringLiteral("Korvina encerrando")));
}

TEST_F(Programa, LinkNoLugarDaPastaKVNDaLugarAUmaPastaReal) {
  // Start-up meets a link where the strategy folder should be; the greeting
  // is refused so that the program ends right after.
  web.RouteOperation(0, Reply::Text("NAO|x|105"));
  Configura();
  const QString kvn = pasta.Path() + QStringLiteral("KVN");
  for (const bool pendente : {false, true}) {
    SCOPED_TRACE(pendente ? "link pendente" : "link para outra pasta");
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString alvo = fora.filePath(QStringLiteral("estrategias"));
    if (!pendente) {
      ASSERT_TRUE(QDir().mkpath(alvo));
      ASSERT_TRUE(testsupport::Grava(alvo + QStringLiteral("/alheia.kvn"), "alheia"));
    }
    // Snapshot of the outside folder, compared after the run to show nothing there was created or
    // removed.
    const QStringList antes = QDir(fora.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // A link is removed as a link first, so removeRecursively never follows it into its target;
    // removeRecursively then clears the real folder a previous pass left behind.
    if (QFileInfo(kvn).isSymLink()) {
      ASSERT_TRUE(QFile::remove(kvn));
    }
    QDir(kvn).removeRecursively();
    ASSERT_TRUE(QFile::link(alvo, kvn));

    Inicia({});
    ASSERT_TRUE(processo.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(processo.readAllStandardError())
                    .contains(QStringLiteral("Não foi possível conectar no servidor.")));

    // The link has been replaced by a real folder in the program folder.
    EXPECT_FALSE(QFileInfo(kvn).isSymLink());
    EXPECT_TRUE(QFileInfo(kvn).isDir());
    EXPECT_EQ(QDir(fora.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), antes);
    if (!pendente) {
      EXPECT_EQ(QDir(alvo).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList{"alheia.kvn"});
      ASSERT_EQ(testsupport::Le(alvo + QStringLiteral("/alheia.kvn")), QByteArray("alheia"));
    }
  }
}

TEST_F(Programa, OutraVersaoBaixaEIniciaOInstalador) {
  const QString registro = temp.path() + QStringLiteral("/argumentos.txt");
  QTemporaryDir fonte;
  const QString setup = fonte.path() + QStringLiteral("/KorvinaSetup.exe");
  ASSERT_TRUE(testsupport::Grava(setup, ("#!/bin/sh\necho \"$@\" > '" + registro + "'\n").toUtf8()));
  // The greeting announces 106 instead of the 105 used elsewhere.
  web.RouteOperation(0, Reply::Text("OK|x|106"));
  web.ServeFile("/downloads/KorvinaSetup.exe", setup);
  Configura({{"servico", "setup", web.Url("/downloads/KorvinaSetup.exe")}});
  Inicia({});
  // The program ends by itself with a code other than 3 and without the closing log line.
  ASSERT_TRUE(processo.waitForFinished(60000));
  EXPECT_NE(processo.exitCode(), 3);
  // The installer may still be running after the program ends, so its record is awaited for up to
  // 30 s.
  QDeadlineTimer limite(30000);
  while (!QFile::exists(registro) && !limite.hasExpired()) QThread::msleep(20);
  EXPECT_FALSE(testsupport::TextoDosLogs(pasta.Path()).contains(QStringLiteral("Korvina encerrando")));
  // The installer was started with /silent as its only argument.
  ASSERT_EQ(testsupport::Le(registro).trimmed(), QByteArray("/silent"));
}

// Waits until the server has seen a request of the operation, or the
// program has ended.
bool EsperaPedido(const HttpsServer& servidor, const QProcess& processo, int operacao) {
  auto visto = [&] { return servidor.OperationCount(operacao) > 0; };
  QDeadlineTimer limite(120000);
  while (!visto() && !limite.hasExpired() && processo.state() != QProcess::NotRunning) QThread::msleep(20);
  // Checked once more after the loop, so a request seen just as the deadline passes or the program
  // ends still counts.
  return visto();
}

// A greeting that gets no answer holds nothing up: SIGTERM stops the request
// at once, and the program closes as it always does.
TEST_F(Programa, SigtermDuranteSaudacaoSemRespostaFechaComCodigo3) {
  // Silent accepts the request and never answers.
  web.RouteOperation(0, web.Silent());
  Configura();
  Inicia({});
  // SIGTERM is sent only once the greeting request has reached the server.
  ASSERT_TRUE(EsperaPedido(web, processo, 0));
  ASSERT_EQ(processo.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(processo.processId()), SIGTERM);
  ASSERT_TRUE(processo.waitForFinished(60000));
  EXPECT_EQ(processo.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(processo.exitCode(), 3);
  EXPECT_TRUE(testsupport::TextoDosLogs(pasta.Path()).contains(QStringLiteral("|Korvina|lgInfo|Fechar|Korvina encerrando\r\n")));
  // Exactly one request: the greeting was not retried, and nothing else was sent before closing.
  EXPECT_EQ(web.RequestCount(), 1u);
}

// A primary service that takes the request and never answers: the greeting
// gives up on it and goes through the fallback, and the run follows (its
// list request gets no answer either, until SIGTERM stops it).
TEST_F(Programa, PrincipalMudoSaudacaoPelaReserva) {
  HttpsServer mudo;
  // The primary swallows the greeting; operation 1 at the fallback is silent too, which keeps the
  // program running until SIGTERM.
  mudo.RouteOperation(0, mudo.Silent());
  web.RouteOperation(1, web.Silent());
  // The second address is the fallback.
  ASSERT_TRUE(testsupport::WriteServiceIni(pasta.Path(), mudo.BaseAddress(), web.BaseAddress()));
  testsupport::CriaNelogica(appdata.path(), QStringLiteral("Profit"));
  Inicia({});
  // The list request of the update run comes only after a greeting that succeeded.
  ASSERT_TRUE(EsperaPedido(web, processo, 1));
  // The primary got the greeting once, with no retry there before the fallback was used.
  EXPECT_EQ(mudo.RequestCount(), 1u);
  ASSERT_EQ(processo.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(processo.processId()), SIGTERM);
  ASSERT_TRUE(processo.waitForFinished(60000));
  EXPECT_EQ(processo.exitCode(), 3);
  EXPECT_TRUE(testsupport::TextoDosLogs(pasta.Path()).contains(QStringLiteral("|Korvina|lgInfo|Fechar|Korvina encerrando\r\n")));
  const QString erros = QString::fromUtf8(processo.readAllStandardError());
  // The greeting succeeded through the fallback, so the connection error never reached stderr.
  EXPECT_FALSE(erros.contains(QStringLiteral("Não foi possível conectar"))) << erros.toStdString();
}

}  // namespace
