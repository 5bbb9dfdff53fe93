/*
 * Tests, on real processes, files and the Qt event loop, the VarozI helpers: MD5 digests of text
 * and files, counting running processes by name, deleting files by mask or a whole folder, putting
 * a real folder where a link or nothing stood, waiting while serving events, and fitting a
 * rectangle or window into a screen area. ContaProcessos returns a count and also leaves the PIDs
 * it matched in the shared listaProcessos, so each process test reads that list right after the
 * call that filled it, before a later call replaces it. Every fixture works inside temporary
 * folders, so the copies of sleep, the files and the links go away with the test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

#include "VarozI/Digest.h"
#include "VarozI/Espera.h"
#include "VarozI/Limpeza.h"
#include "VarozI/Processos.h"
#include "VarozI/Tela.h"
#include "support/arquivos.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Builds a QString from UTF-8 bytes; every literal with accented letters or an emoji goes through
// it.
QString L(const char* utf8) { return QString::fromUtf8(utf8); }

using testsupport::Grava;
using testsupport::Md5;

// ---- Digests ----

TEST(MD5Texto, VetoresConhecidos) {
  // The expected digests are written in upper-case hex, the form MD5Texto returns.
  const std::pair<const char*, const char*> casos[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"The quick brown fox jumps over the lazy dog", "9E107D9D372BB6826BD81D3542A419D6"},
  };
  for (const auto& [texto, md5] : casos) EXPECT_EQ(MD5Texto(L(texto)), L(md5)) << texto;
}

TEST(MD5Texto, ForaDoAsciiViraInterrogacao) {
  // Each letter outside ASCII is hashed as one '?', so two words that differ only there give the
  // same digest, and it differs from the digest of the UTF-8 bytes.
  EXPECT_EQ(MD5Texto(L("ação")), Md5(QByteArray("\x61\x3F\x3F\x6F")));
  EXPECT_EQ(MD5Texto(L("ação")), MD5Texto(L("açõo")));
  EXPECT_NE(MD5Texto(L("ação")), Md5(L("ação").toUtf8()));
  EXPECT_EQ(MD5Texto(L("x😀")), Md5("x??"));  // one '?' per UTF-16 code unit
}

TEST(MD5Arquivo, ConteudoInteiroEmHexaMaiusculo) {
  QTemporaryDir pasta;
  ASSERT_TRUE(pasta.isValid());
  const QString vazio = pasta.filePath(QStringLiteral("vazio"));
  const QString abc = pasta.filePath(QStringLiteral("abc"));
  const QString grande = pasta.filePath(QStringLiteral("grande"));
  // Larger than one read block, and not a multiple of it.
  QByteArray muitos(3 * 1024 * 1024 + 7, Qt::Uninitialized);
  // Mixing in i / 4096 makes each 4096-byte stretch differ from the next, so a chunk read twice,
  // skipped or out of order changes the digest.
  for (qsizetype i = 0; i < muitos.size(); ++i) muitos[i] = static_cast<char>((i * 31 + i / 4096) & 0xFF);
  ASSERT_TRUE(Grava(vazio, {}));
  ASSERT_TRUE(Grava(abc, "abc"));
  ASSERT_TRUE(Grava(grande, muitos));

  // An empty file hashes like empty text, the first known vector above.
  EXPECT_EQ(MD5Arquivo(vazio), MD5Texto(QString()));
  EXPECT_EQ(MD5Arquivo(abc), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_EQ(MD5Arquivo(grande), Md5(muitos));
}

TEST(MD5Arquivo, ArquivoQueNaoAbreFalhaComTexto) {
  QTemporaryDir pasta;
  ASSERT_TRUE(pasta.isValid());
  // Both a path that does not exist and a folder must fail without a value, and the error text
  // must name the path.
  for (const QString& alvo : {pasta.filePath(QStringLiteral("nao-existe.kv_")), pasta.path()}) {
    QString erro;
    EXPECT_FALSE(MD5Arquivo(alvo, &erro).has_value()) << alvo.toStdString();
    EXPECT_TRUE(erro.contains(alvo)) << erro.toStdString();
  }
  EXPECT_FALSE(MD5Arquivo(pasta.filePath(QStringLiteral("x"))).has_value());  // no error text wanted
}

// ---- Processes ----

// A real process that sleeps, killed and reaped when the test ends.
class Processo {
 public:
  // Waits for the start so a test can read the PID at once; a failed start shows as iniciado()
  // being false, which each test asserts.
  Processo(const QString& programa, const QStringList& argumentos) {
    processo_.setProgram(programa);
    processo_.setArguments(argumentos);
    processo_.start();
    processo_.waitForStarted();
  }
  // A process still running at the end is killed and waited for, so no sleeping copy outlives its
  // test.
  ~Processo() {
    if (processo_.state() != QProcess::NotRunning) {
      processo_.kill();
      processo_.waitForFinished();
    }
  }
  bool iniciado() const { return processo_.state() == QProcess::Running; }
  // The PID in decimal text, the form in which the tests look it up in listaProcessos.
  QString pid() const { return QString::number(processo_.processId()); }
  void termina() {
    processo_.kill();
    processo_.waitForFinished();
  }

 private:
  QProcess processo_;
};

// Whether the process is among the matches of nome. Bounded polling, for a
// process that changes its command line right after it starts.
bool Contado(const QString& nome, const QString& pid, int tentativas = 1) {
  // Checks up to tentativas times with a 20 ms Aguarda after each miss; 500 tries bound the wait
  // to about 10 s, and the default of 1 means one check.
  for (int i = 0; i < tentativas; ++i) {
    if (ContaProcessos(nome) >= 1 && listaProcessos.contains(pid)) return true;
    Aguarda(20);
  }
  return false;
}

class ProcessosTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pasta_.isValid()); }
  // A copy of sleep under another name.
  QString Copia(const QString& nome) {
    // A copy of sleep gives a process whose name the test chooses; EXPECT rather than ASSERT
    // because the helper returns a value.
    const QString destino = pasta_.filePath(nome);
    EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), destino));
    return destino;
  }
  QTemporaryDir pasta_;
};

TEST_F(ProcessosTest, NomeSemDiferencaDeCaixa) {
  // Two processes whose names differ only in letter case, in different folders, both kept alive
  // for 30 s.
  Processo maiusculo(Copia(QStringLiteral("ProfitChart.EXE")), {QStringLiteral("30")});
  QDir().mkdir(pasta_.filePath(QStringLiteral("b")));
  Processo minusculo(Copia(QStringLiteral("b/profitchart.exe")), {QStringLiteral("30")});
  ASSERT_TRUE(maiusculo.iniciado());
  ASSERT_TRUE(minusculo.iniciado());

  for (const char* nome : {"profitchart.exe", "PROFITCHART.EXE", "ProfitChart.exe"}) {
    // Other tests may run platforms of their own meanwhile: count once.
    const int contados = ContaProcessos(L(nome));
    EXPECT_GE(contados, 2) << nome;
    // The returned count and the list it leaves must agree.
    EXPECT_EQ(contados, listaProcessos.size());
    EXPECT_TRUE(listaProcessos.contains(maiusculo.pid())) << nome;
    EXPECT_TRUE(listaProcessos.contains(minusculo.pid())) << nome;
  }

  // After the kill a new count drops that PID while the other stays.
  maiusculo.termina();
  ContaProcessos(QStringLiteral("profitchart.exe"));
  EXPECT_FALSE(listaProcessos.contains(maiusculo.pid()));
  EXPECT_TRUE(listaProcessos.contains(minusculo.pid()));
}

TEST_F(ProcessosTest, LetrasAcentuadasSoIguais) {
  Processo p(Copia(L("Cotação.exe")), {QStringLiteral("30")});
  ASSERT_TRUE(p.iniciado());
  // Upper-case ASCII letters with lower-case accented ones match, while upper-casing the accented
  // letters too does not: case is ignored only for ASCII letters.
  EXPECT_TRUE(Contado(L("COTAçãO.EXE"), p.pid()));
  ContaProcessos(L("COTAÇÃO.EXE"));
  EXPECT_FALSE(listaProcessos.contains(p.pid()));
}

TEST_F(ProcessosTest, ComandoNoEstiloWindows) {
  // A program run under Wine shows its Windows path as the command.
  Processo p(QStringLiteral("/bin/bash"),
             {QStringLiteral("-c"), QStringLiteral("exec -a 'C:\\Prog\\profitchart.exe' sleep 30")});
  ASSERT_TRUE(p.iniciado());
  // Many tries because bash only takes the Windows-style command once exec runs; before that the
  // command line is bash's own.
  EXPECT_TRUE(Contado(QStringLiteral("profitchart.exe"), p.pid(), 500));
  EXPECT_TRUE(Contado(QStringLiteral("c:\\prog\\PROFITCHART.EXE"), p.pid()));  // the whole command
  // Another drive letter makes another command, which must not match.
  ContaProcessos(QStringLiteral("D:\\Prog\\profitchart.exe"));
  EXPECT_FALSE(listaProcessos.contains(p.pid()));
}

// The kernel keeps only the first 15 characters of a process's name: a
// longer program whose name begins like a platform's is not that platform,
// while a short name still counts when the command line says otherwise.
TEST_F(ProcessosTest, NomeCortadoPeloKernelNaoConta) {
  // The name is longer than 15 characters, so the kernel's copy reads exactly like the platform
  // name that the test counts below and must not count.
  Processo antigo(Copia(QStringLiteral("profitchart.exe.antigo")), {QStringLiteral("30")});
  // exec -a gives a command line unlike the program's short name, which must still be found by
  // that name.
  Processo curto(QStringLiteral("/bin/bash"),
                 {QStringLiteral("-c"), QStringLiteral("exec -a outro-nome ") + Copia(QStringLiteral("bla.exe")) +
                                            QStringLiteral(" 30")});
  ASSERT_TRUE(antigo.iniciado());
  ASSERT_TRUE(curto.iniciado());
  EXPECT_TRUE(Contado(QStringLiteral("profitchart.exe.antigo"), antigo.pid(), 500));
  EXPECT_TRUE(Contado(QStringLiteral("BLA.EXE"), curto.pid(), 500));
  ContaProcessos(QStringLiteral("profitchart.exe"));
  EXPECT_FALSE(listaProcessos.contains(antigo.pid()));
}

TEST_F(ProcessosTest, NomeQueNenhumProcessoTem) {
  // A stale PID is put in first to show that a count of zero empties the list.
  listaProcessos = QStringList{QStringLiteral("1")};  // left over from an earlier call
  const QString nome = QStringLiteral("nenhum-") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".exe");
  EXPECT_EQ(ContaProcessos(nome), 0);
  EXPECT_TRUE(listaProcessos.isEmpty());
  // An empty name matches nothing.
  EXPECT_EQ(ContaProcessos(QString()), 0);
}

// ---- Clean-up ----

class LimpezaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(raiz_.isValid());
    ASSERT_TRUE(fora_.isValid());
    base_ = raiz_.filePath(QStringLiteral("z"));
    ASSERT_TRUE(QDir().mkpath(base_ + QStringLiteral("/sub/fundo")));
    for (const char* nome : {"a.txt", "b.kvn", "B2.KVN", "x.kvnx", "semponto", ".oculto", "ro.txt", "sub/c.kvn",
                             "sub/fundo/d.src"})
      ASSERT_TRUE(Grava(Em(nome), "x"));
    // Without write permission this file must survive the mask deletions.
    ASSERT_TRUE(QFile::setPermissions(Em("ro.txt"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // Links to things outside: only the link may go, never what it points to.
    ASSERT_TRUE(Grava(fora_.filePath(QStringLiteral("alvo.txt")), "fora"));
    // atalho is a link to the whole outside folder, the target the deletions must not reach.
    ASSERT_TRUE(QFile::link(fora_.path(), Em("atalho")));
  }
  QString Em(const char* nome) const { return base_ + QLatin1Char('/') + L(nome); }
  // A link is counted as present even when QFileInfo::exists, which follows it, finds nothing
  // behind it.
  bool Existe(const char* nome) const { return QFileInfo(Em(nome)).exists() || QFileInfo(Em(nome)).isSymLink(); }

  QTemporaryDir raiz_, fora_;
  QString base_;
};

TEST_F(LimpezaTest, MascaraApagaSoOsArquivosDaPasta) {
  // Only files directly in the folder go; x.kvnx shows the mask must cover the whole name.
  ApagaArquivos(base_, QStringLiteral("*.kvn"));
  EXPECT_FALSE(Existe("b.kvn"));
  EXPECT_FALSE(Existe("B2.KVN"));  // letter case does not count
  EXPECT_TRUE(Existe("x.kvnx"));
  EXPECT_TRUE(Existe("a.txt"));
  EXPECT_TRUE(Existe("sub/c.kvn"));
  // A trailing slash on the folder is accepted, and the mask does not reach into subfolders.
  ApagaArquivos(base_ + QLatin1Char('/'), QStringLiteral("*.src"));  // nothing matches directly
  EXPECT_TRUE(Existe("sub/fundo/d.src"));
}

TEST_F(LimpezaTest, TodosOsArquivosMenosPastasESomenteLeitura) {
  // "*.*" also takes names without a dot and hidden ones; folders and read-only files stay.
  ApagaArquivos(base_ + QLatin1Char('/'), QStringLiteral("*.*"));
  for (const char* nome : {"a.txt", "b.kvn", "B2.KVN", "x.kvnx", "semponto", ".oculto"})
    EXPECT_FALSE(Existe(nome)) << nome;
  EXPECT_TRUE(Existe("ro.txt"));
  EXPECT_TRUE(Existe("sub/c.kvn"));
  EXPECT_TRUE(Existe("sub/fundo/d.src"));
  EXPECT_TRUE(QDir(base_).exists());
  EXPECT_TRUE(QFileInfo::exists(fora_.filePath(QStringLiteral("alvo.txt"))));
}

TEST_F(LimpezaTest, ApagaPastaInteira) {
  // The whole tree goes, the link atalho with it, but not what the link points to.
  ApagaPasta(base_);
  EXPECT_FALSE(QFileInfo::exists(base_));
  EXPECT_TRUE(QFileInfo::exists(fora_.filePath(QStringLiteral("alvo.txt"))));
}

TEST_F(LimpezaTest, PastaQueNaoExisteNadaAcontece) {
  // A missing folder makes both calls do nothing.
  ApagaPasta(base_ + QStringLiteral("/nao-existe"));
  ApagaArquivos(base_ + QStringLiteral("/nao-existe"), QStringLiteral("*.*"));
  EXPECT_TRUE(Existe("a.txt"));
  EXPECT_TRUE(Existe("sub/c.kvn"));
}

TEST_F(LimpezaTest, MascaraNaoApagaAtravesDeUmLink) {
  ASSERT_TRUE(Grava(fora_.filePath(QStringLiteral("alheio.kvn")), "fora"));
  // With or without a trailing slash, nothing outside is deleted through the link, and the link
  // itself stays.
  for (const QString& caminho : {Em("atalho"), Em("atalho") + QLatin1Char('/')}) {
    SCOPED_TRACE(caminho.toStdString());
    ApagaArquivos(caminho, QStringLiteral("*.*"));
    ApagaArquivos(caminho, QStringLiteral("*.kvn"));
    EXPECT_EQ(QDir(fora_.path()).entryList(QDir::Files), (QStringList{"alheio.kvn", "alvo.txt"}));
    EXPECT_TRUE(QFileInfo(Em("atalho")).isSymLink());
  }
}

TEST_F(LimpezaTest, CriaPastaRealTrocaUmLinkPorUmaPasta) {
  const QString alvo = fora_.filePath(QStringLiteral("alvo.txt"));
  const QString pendente = fora_.filePath(QStringLiteral("nao-existe"));
  // Returns a preparer that places, at the path it gets, a link to para.
  const auto link = [](const QString& para) {
    return [para](const QString& caminho) { return QFile::link(para, caminho); };
  };
  const auto nada = [](const QString&) { return true; };
  struct Caso {
    const char* nome;
    std::function<bool(const QString&)> prepara;
    const char* sufixo;  // appended to the path passed
    bool real;           // a real folder stands there afterwards
    QStringList dentro;  // what the folder then holds
  };
  // A link of any kind is replaced by an empty real folder, leaving its target alone; an ordinary
  // file makes the call fail and stays a file.
  const Caso casos[] = {
      {"não existe", nada, "", true, {}},
      {"não existe, com barra", nada, "/", true, {}},
      {"pasta real com arquivo", [](const QString& c) { return QDir().mkpath(c) && Grava(c + "/f.kvn", "f"); }, "",
       true, {"f.kvn"}},
      {"link para pasta de fora", link(fora_.path()), "", true, {}},
      {"link para pasta de fora, com barra", link(fora_.path()), "/", true, {}},
      {"link pendente", link(pendente), "", true, {}},
      {"link para arquivo de fora", link(alvo), "", true, {}},
      {"arquivo comum", [](const QString& c) { return Grava(c, "arquivo"); }, "", false, {}},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case gets its own path, nova1, nova2 and so on.
    const QString caminho = base_ + QStringLiteral("/nova%1").arg(++n);
    ASSERT_TRUE(c.prepara(caminho));
    EXPECT_EQ(CriaPastaReal(caminho + QLatin1String(c.sufixo)), c.real);
    const QFileInfo info(caminho);
    EXPECT_FALSE(info.isSymLink());
    EXPECT_EQ(info.isDir(), c.real);
    if (c.real) {
      EXPECT_EQ(QDir(caminho).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), c.dentro);
    }
    // What a link pointed to is left as it was.
    EXPECT_EQ(QDir(fora_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"alvo.txt"});
    // ASSERT so no later case runs once the outside file has been changed.
    ASSERT_EQ(testsupport::Le(alvo), QByteArray("fora"));
  }
  // Missing parent levels are created as well.
  EXPECT_TRUE(CriaPastaReal(base_ + QStringLiteral("/mais/de/um/nivel")));
  EXPECT_TRUE(QFileInfo(base_ + QStringLiteral("/mais/de/um/nivel")).isDir());
}

// ---- Waiting ----

TEST(Aguarda, AtendeEventosEnquantoEspera) {
  bool atendido = false;
  // The zero-delay timer fires only if Aguarda serves events while it waits.
  QTimer::singleShot(0, qApp, [&] { atendido = true; });
  QElapsedTimer relogio;
  relogio.start();
  Aguarda(50);
  EXPECT_GE(relogio.elapsed(), 50);
  EXPECT_TRUE(atendido);
}

TEST(Aguarda, SobFluxoDeEventosNaoVoltaAntes) {
  int disparos = 0;
  QTimer fluxo;
  QObject::connect(&fluxo, &QTimer::timeout, [&] { ++disparos; });
  // A 1 ms timer floods the loop; Aguarda must still wait its full 40 ms rather than return after
  // the first event.
  fluxo.start(1);
  QElapsedTimer relogio;
  relogio.start();
  Aguarda(40);
  EXPECT_GE(relogio.elapsed(), 40);
  EXPECT_GT(disparos, 0);
}

TEST(Aguarda, ZeroAtendeOQueEstaPendente) {
  bool atendido = false;
  // A queued call already pending is served even by a zero wait.
  QMetaObject::invokeMethod(qApp, [&] { atendido = true; }, Qt::QueuedConnection);
  Aguarda(0);
  EXPECT_TRUE(atendido);
  atendido = false;
  QMetaObject::invokeMethod(qApp, [&] { atendido = true; }, Qt::QueuedConnection);
  Aguarda(-5);  // a negative time waits no more than zero
  EXPECT_TRUE(atendido);
}

// ---- Window placement ----

TEST(AjustaRetangulo, TabelaDeCasos) {
  const QRect area(0, 0, 1920, 1040);
  const QRect esquerda(-1280, 0, 1280, 1024);  // a monitor left of the main one
  // Each case is window, area and expected top-left corner. With area 1920 wide, x 1500 and width
  // 800 overshoot, so x becomes 1920 - 800 = 1120; a window wider than the area gets its right
  // edge on the area's, 1920 - 2000 = -80, and a taller one 1040 - 1200 = -160. On the left
  // monitor, whose right edge is 0, width 400 gives x -400.
  const std::tuple<QRect, QRect, QPoint> casos[] = {
      {QRect(100, 100, 800, 600), area, {100, 100}},      // inside: stays
      {QRect(0, 0, 1920, 1040), area, {0, 0}},            // exactly the area
      {QRect(-50, 10, 800, 600), area, {0, 10}},
      {QRect(1500, 10, 800, 600), area, {1120, 10}},
      {QRect(10, -30, 800, 600), area, {10, 0}},
      {QRect(10, 900, 800, 600), area, {10, 440}},
      {QRect(100, 10, 2000, 600), area, {-80, 10}},       // wider: right edge on the area's
      {QRect(10, 100, 800, 1200), area, {10, -160}},      // taller: bottom edge on the area's
      {QRect(-3000, -3000, 2000, 1200), area, {-80, -160}},
      {QRect(100, 100, 400, 300), esquerda, {-400, 100}},
      {QRect(-1500, -20, 400, 300), esquerda, {-1280, 0}},
      {QRect(-900, 500, 400, 300), esquerda, {-900, 500}},
  };
  for (const auto& [janela, a, canto] : casos) {
    const QRect r = AjustaRetangulo(janela, a);
    EXPECT_EQ(r.topLeft(), canto) << janela.x() << "," << janela.y() << " " << janela.width() << "x" << janela.height();
    // Only the position changes, never the size.
    EXPECT_EQ(r.size(), janela.size());
  }
}

TEST(AjustaNaTela, MoveAJanelaParaDentro) {
  QWidget janela;
  janela.resize(300, 200);
  janela.move(-500, 5000);
  janela.show();
  const QSize tamanho = janela.frameGeometry().size();
  // The window starts far below and to the left; afterwards its frame must touch the left edge and
  // end at the area's bottom, 768, with its frame size unchanged.
  AjustaNaTela(&janela, QRect(0, 0, 1024, 768));
  const QRect fora = janela.frameGeometry();
  EXPECT_EQ(fora.left(), 0);
  EXPECT_EQ(fora.top() + fora.height(), 768);
  EXPECT_EQ(fora.size(), tamanho);
}

}  // namespace
