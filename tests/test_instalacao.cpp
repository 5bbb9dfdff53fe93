#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CopiaArquivo.h"
#include "app/Instalacao.h"
#include "support/arquivos.h"
#include "support/disco.h"
#include "support/sobras.h"

namespace {

using testsupport::DiscoCheio;
using testsupport::DiscoPequeno;
using testsupport::Grava;
using testsupport::Le;

const QString kNome = QStringLiteral("Minha Estratégia");
const QByteArray kConteudo = QByteArrayLiteral("estrategia nova\r\n\x00\x01\xff fim");

std::string Linha(const QString& texto, quint32 cor, tipoLog tipo) {
  return QStringLiteral("%1|%2|%3").arg(cor, 0, 16).arg(static_cast<int>(tipo)).arg(texto).toStdString();
}

// The lines of an installation that went well, and of one that reached no
// platform.
const std::string kAtivado = Linha(kNome + QStringLiteral(" ativado com Sucesso."), cores::nenhuma, lgInfo);
const std::string kInstalada = Linha(QStringLiteral("Estratégia instalada com sucesso."), cores::nenhuma, lgInfo);
const std::string kSemPlataforma =
    Linha(QStringLiteral("Não foi possível copiar para pasta do Profit/Vector/BlackArrow."), cores::vermelho, lgErro);

// A line saying that the copy into the platform's folder failed, and how it
// ends.
void FalhaNaPasta(const std::string& linha, const QString& pasta, const QString& fim) {
  const QString texto = QString::fromStdString(linha);
  EXPECT_TRUE(texto.startsWith(QString::fromStdString(
      Linha(QStringLiteral("Não foi possível copiar para a pasta ") + pasta + " (", cores::vermelho, lgErro))))
      << linha;
  EXPECT_TRUE(texto.endsWith(fim)) << linha;
}

// A temporary application-data folder (through $APPDATA) and strategy folder.
class Instalacao : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(raiz_.isValid());
    appdata = raiz_.path() + QStringLiteral("/Roaming");
    QDir().mkpath(appdata);
    antigoAppData_ = qgetenv("APPDATA");
    teveAppData_ = qEnvironmentVariableIsSet("APPDATA");
    qputenv("APPDATA", appdata.toUtf8());
    inst.caminhokvn = raiz_.path() + QStringLiteral("/KVN/");
    QDir().mkpath(inst.caminhokvn);
    inst.exeProfit = &exeProfit;
    inst.log = [this](const QString& texto, quint32 cor, tipoLog tipo) { linhas.push_back(Linha(texto, cor, tipo)); };
    estrategia.kvn_nome = kNome;
  }
  void TearDown() override {
    if (teveAppData_)
      qputenv("APPDATA", antigoAppData_);
    else
      qunsetenv("APPDATA");
  }

  // <appdata>/<plataforma>/<nome>/, with the strategy folder and the executable on demand.
  QString CriaInstalacao(const QString& plataforma, const QString& nome, bool pastaEstrategias, bool exe) {
    const QString pasta = appdata + QLatin1Char('/') + plataforma + QLatin1Char('/') + nome + QLatin1Char('/');
    QDir().mkpath(pasta);
    if (pastaEstrategias) QDir().mkpath(pasta + QStringLiteral("strategy/") + plataforma);
    if (exe) Grava(pasta + QStringLiteral("profitchart.exe"), "MZ");
    return pasta;
  }
  QString Alvo(const QString& instalacao, const QString& plataforma) const {
    return instalacao + QStringLiteral("strategy/") + plataforma + QLatin1Char('/') + kNome + QStringLiteral(".kvn");
  }
  QString Origem() const { return inst.caminhokvn + kNome + QStringLiteral(".kv_"); }
  QString Copia() const { return inst.caminhokvn + kNome + QStringLiteral(".kvn"); }

  QString appdata;
  QString exeProfit;
  Instalador inst;
  TEstrategia estrategia;
  std::vector<std::string> linhas;

 private:
  QTemporaryDir raiz_;
  QByteArray antigoAppData_;
  bool teveAppData_ = false;
};

TEST_F(Instalacao, PastaEspecialSoConheceAppData) {
  EXPECT_EQ(PastaEspecial(csidlAppData), appdata);
  EXPECT_EQ(PastaEspecial(5), QString());
  EXPECT_EQ(PastaEspecial(28), QString());
}

TEST_F(Instalacao, CopiaParaTodasAsPlataformasEAchaOExecutavel) {
  const QString a = CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("Profit A"), true, true);
  const QString b = CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("ProfitB"), true, true);
  const QString v1 = CriaInstalacao(QStringLiteral("Vertex"), QStringLiteral("V1"), true, false);
  const QString v2 = CriaInstalacao(QStringLiteral("Vertex"), QStringLiteral("V2"), false, false);
  // Plain files among the installations lead to nothing.
  Grava(appdata + QStringLiteral("/Nelogica/leia.txt"), "x");
  Grava(appdata + QStringLiteral("/Vertex/leia.txt"), "x");
  // An old copy in one platform is replaced by the new one.
  Grava(Alvo(a, QStringLiteral("Nelogica")), "versao antiga");
  ASSERT_TRUE(Grava(Origem(), kConteudo));

  EXPECT_TRUE(inst.AtivaEstrategia(estrategia, 0));

  EXPECT_EQ(linhas, (std::vector<std::string>{kAtivado, kInstalada}));
  EXPECT_EQ(Le(Alvo(a, QStringLiteral("Nelogica"))), kConteudo);
  EXPECT_EQ(Le(Alvo(b, QStringLiteral("Nelogica"))), kConteudo);
  EXPECT_EQ(Le(Alvo(v1, QStringLiteral("Vertex"))), kConteudo);
  EXPECT_FALSE(QFileInfo::exists(v2 + QStringLiteral("strategy")));
  // Nothing but the strategy is left in the platforms' folders.
  for (const QString& pasta : {a + QStringLiteral("strategy/Nelogica"), b + QStringLiteral("strategy/Nelogica"),
                               v1 + QStringLiteral("strategy/Vertex")}) {
    EXPECT_EQ(QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{kNome + QStringLiteral(".kvn")})
        << pasta.toStdString();
  }
  // The installable copy is gone, the source stays as it was.
  EXPECT_FALSE(QFileInfo::exists(Copia()));
  EXPECT_EQ(Le(Origem()), kConteudo);

  // The executable of the installation the system lists first.
  QString primeira;
  for (const QString& nome : QDir(appdata + QStringLiteral("/Nelogica"))
                                 .entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)) {
    if (nome != QStringLiteral("leia.txt")) {
      primeira = nome;
      break;
    }
  }
  EXPECT_EQ(exeProfit, appdata + QStringLiteral("/Nelogica/") + primeira + QStringLiteral("/profitchart.exe"));
}

TEST_F(Instalacao, ExecutavelJaAchadoNaoMuda) {
  CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("A"), true, true);
  exeProfit = QStringLiteral("/outro/profitchart.exe");
  inst.pProfit(QString());
  EXPECT_EQ(exeProfit, QStringLiteral("/outro/profitchart.exe"));
}

TEST_F(Instalacao, DescobertaApenasNaoCopiaNemEscreve) {
  const QString a = CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("A"), true, true);
  const QString v = CriaInstalacao(QStringLiteral("Vertex"), QStringLiteral("V"), true, false);
  inst.pProfit(QString());
  EXPECT_EQ(exeProfit, a + QStringLiteral("profitchart.exe"));
  EXPECT_TRUE(linhas.empty());
  EXPECT_TRUE(QDir(a + QStringLiteral("strategy/Nelogica")).isEmpty());
  EXPECT_TRUE(QDir(v + QStringLiteral("strategy/Vertex")).isEmpty());
}

TEST_F(Instalacao, NelogicaSemPastaDeEstrategiasDaSoOExecutavel) {
  const QString a = CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("A"), false, true);
  ASSERT_TRUE(Grava(Origem(), kConteudo));

  EXPECT_TRUE(inst.AtivaEstrategia(estrategia, 0));

  EXPECT_EQ(exeProfit, a + QStringLiteral("profitchart.exe"));
  EXPECT_FALSE(QFileInfo::exists(a + QStringLiteral("strategy")));
  EXPECT_FALSE(QFileInfo::exists(Copia()));
  EXPECT_EQ(linhas, (std::vector<std::string>{kAtivado, kSemPlataforma}));
}

TEST_F(Instalacao, InstalacaoOcultaNaoEVisitada) {
  const QString n = CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral(".oculta"), true, true);
  const QString v = CriaInstalacao(QStringLiteral("Vertex"), QStringLiteral(".oculta"), true, false);
  ASSERT_TRUE(Grava(Origem(), kConteudo));

  EXPECT_TRUE(inst.AtivaEstrategia(estrategia, 0));

  EXPECT_TRUE(exeProfit.isEmpty());
  EXPECT_TRUE(QDir(n + QStringLiteral("strategy/Nelogica")).isEmpty());
  EXPECT_TRUE(QDir(v + QStringLiteral("strategy/Vertex")).isEmpty());
  EXPECT_EQ(linhas.back(), kSemPlataforma);
}

TEST_F(Instalacao, OrigemAusente) {
  Grava(Copia(), "sobra de uma tentativa antiga");
  CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("A"), true, true);

  EXPECT_FALSE(inst.AtivaEstrategia(estrategia, 0));

  EXPECT_EQ(linhas, (std::vector<std::string>{
                        Linha(QStringLiteral("Arquivo origem não encontrado: ") + Origem(), cores::vermelho, lgErro)}));
  EXPECT_FALSE(QFileInfo::exists(Copia()));
  EXPECT_TRUE(exeProfit.isEmpty());
}

TEST_F(Instalacao, CopiaInstalavelQueNaoPodeSerCriada) {
  ASSERT_TRUE(Grava(Origem(), kConteudo));
  // A folder that is not empty sits where the copy should go.
  ASSERT_TRUE(Grava(Copia() + QStringLiteral("/dentro"), "x"));

  EXPECT_FALSE(inst.AtivaEstrategia(estrategia, 0));

  EXPECT_EQ(linhas, (std::vector<std::string>{
                        Linha(QStringLiteral("Arquivo destino não encontrado: ") + Copia(), cores::vermelho, lgErro)}));
}

TEST_F(Instalacao, NovaTentativaDepoisDeErroDeLeitura) {
  // Something that cannot be read sits where the source should be; the window
  // events run before the retry put the real file in its place.
  ASSERT_TRUE(QDir().mkpath(Origem()));
  QTimer::singleShot(0, [this] {
    QDir().rmdir(Origem());
    Grava(Origem(), kConteudo);
  });
  CriaInstalacao(QStringLiteral("Vertex"), QStringLiteral("V"), true, false);

  EXPECT_TRUE(inst.AtivaEstrategia(estrategia, 0));

  EXPECT_EQ(linhas, (std::vector<std::string>{
                        Linha(QStringLiteral("Nova tentativa para ativar: 1/10"), cores::branco, lgInfo),
                        kAtivado, kInstalada}));
}

// A file that opens but whose reading fails: its first page is never mapped.
const QString kIlegivel = QStringLiteral("/proc/self/mem");

TEST_F(Instalacao, CopiaQueFalhaMantemOAlvoAntigo) {
  const QString pasta = appdata + QStringLiteral("/alvo");
  const QString alvo = pasta + QStringLiteral("/x.kvn");
  ASSERT_TRUE(Grava(alvo, "antigo"));

  const ResultadoCopia leitura = CopiaArquivo(kIlegivel, alvo);
  EXPECT_FALSE(leitura.copiado);
  EXPECT_TRUE(leitura.erroOrigem.startsWith(QStringLiteral("Não foi possível ler o arquivo origem: ") + kIlegivel))
      << leitura.erroOrigem.toStdString();

  const ResultadoCopia comoPasta = CopiaArquivo(pasta, alvo);
  EXPECT_EQ(comoPasta.erroOrigem, QStringLiteral("O arquivo origem não é um arquivo comum: ") + pasta);

  const ResultadoCopia ausente = CopiaArquivo(pasta + QStringLiteral("/nada"), alvo);
  EXPECT_FALSE(ausente.copiado);
  EXPECT_TRUE(ausente.erroOrigem.isEmpty());

  EXPECT_EQ(Le(alvo), "antigo");
  EXPECT_EQ(QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"x.kvn"});

  ASSERT_TRUE(Grava(pasta + QStringLiteral("/novo"), kConteudo));
  EXPECT_TRUE(CopiaArquivo(pasta + QStringLiteral("/novo"), alvo).copiado);
  EXPECT_EQ(Le(alvo), kConteudo);
  EXPECT_FALSE(CopiaArquivo(pasta + QStringLiteral("/novo"), pasta + QStringLiteral("/sem/pasta.kvn")).copiado);
}

TEST_F(Instalacao, PlataformaFicaComACopiaAntigaQuandoACopiaFalha) {
  const QString n1 = CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("N1"), true, false);
  const QString v1 = CriaInstalacao(QStringLiteral("Vertex"), QStringLiteral("V1"), true, false);
  ASSERT_TRUE(Grava(Alvo(n1, QStringLiteral("Nelogica")), "antigo N1"));
  ASSERT_TRUE(Grava(Alvo(v1, QStringLiteral("Vertex")), "antigo V1"));
  // The installable copy turns out unreadable.
  ASSERT_TRUE(QFile::link(kIlegivel, Copia()));

  inst.pProfit(Copia());

  EXPECT_EQ(Le(Alvo(n1, QStringLiteral("Nelogica"))), "antigo N1");
  EXPECT_EQ(Le(Alvo(v1, QStringLiteral("Vertex"))), "antigo V1");
  EXPECT_EQ(
      QDir(n1 + QStringLiteral("strategy/Nelogica")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
      QStringList{kNome + QStringLiteral(".kvn")});
  EXPECT_FALSE(QFileInfo(Copia()).isSymLink());
  // An old copy left in place is no installation: each folder says so, and
  // with no new copy placed the walk ends in the failure line.
  ASSERT_EQ(linhas.size(), 3u);
  FalhaNaPasta(linhas[0], n1 + QStringLiteral("strategy/Nelogica"),
               QStringLiteral(": ela ficou com a cópia anterior."));
  FalhaNaPasta(linhas[1], v1 + QStringLiteral("strategy/Vertex"), QStringLiteral(": ela ficou com a cópia anterior."));
  EXPECT_EQ(linhas[2], kSemPlataforma);
}

// Waits 0 + 1 + ... + 9 seconds between the attempts.
TEST_F(Instalacao, ErroEmTodasAsTentativas) {
  ASSERT_TRUE(QDir().mkpath(Origem()));

  EXPECT_FALSE(inst.AtivaEstrategia(estrategia, 0));

  std::vector<std::string> esperadas;
  for (int n = 1; n <= 10; ++n) {
    esperadas.push_back(Linha(QStringLiteral("Nova tentativa para ativar: %1/10").arg(n), cores::branco, lgInfo));
  }
  esperadas.push_back(
      Linha(QStringLiteral("Erro ao ativar a estratégia: O arquivo origem não é um arquivo comum: ") + Origem(),
            cores::vermelho, lgErro));
  EXPECT_EQ(linhas, esperadas);
  EXPECT_FALSE(QFileInfo::exists(Copia()));
}

// A Wine installation whose installers chose other letter cases: found,
// installed into the folders as they are, and no folder made in another case.
TEST_F(Instalacao, PastasEArquivosEmOutraCaixaComoNoWindows) {
  const QString n = appdata + QStringLiteral("/NELOGICA/Profit X/");
  ASSERT_TRUE(QDir().mkpath(n + QStringLiteral("Strategy/NELOGICA")));
  ASSERT_TRUE(Grava(n + QStringLiteral("ProfitChart.EXE"), "MZ"));
  // An old copy under another case of the same name gives way to the new one.
  ASSERT_TRUE(Grava(n + QStringLiteral("Strategy/NELOGICA/MINHA ESTRATéGIA.KVN"), "antiga"));
  const QString v = appdata + QStringLiteral("/vertex/V1/");
  ASSERT_TRUE(QDir().mkpath(v + QStringLiteral("STRATEGY/vertex")));
  ASSERT_TRUE(Grava(Origem(), kConteudo));

  EXPECT_TRUE(inst.AtivaEstrategia(estrategia, 0));

  EXPECT_EQ(exeProfit, n + QStringLiteral("ProfitChart.EXE"));
  EXPECT_EQ(linhas.back(), kInstalada);
  EXPECT_EQ(QDir(n + QStringLiteral("Strategy/NELOGICA")).entryList(QDir::Files | QDir::Hidden),
            QStringList{kNome + QStringLiteral(".kvn")});
  EXPECT_EQ(Le(n + QStringLiteral("Strategy/NELOGICA/") + kNome + QStringLiteral(".kvn")), kConteudo);
  EXPECT_EQ(Le(v + QStringLiteral("STRATEGY/vertex/") + kNome + QStringLiteral(".kvn")), kConteudo);
  EXPECT_EQ(QDir(appdata).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("NELOGICA"), QStringLiteral("vertex")}));
  EXPECT_EQ(QDir(n).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("ProfitChart.EXE"), QStringLiteral("Strategy")}));
  EXPECT_EQ(QDir(v).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("STRATEGY")});
}

// A platform copy that cannot be written (disk full) is not an installation,
// although the platform's old copy is still there.
TEST_F(Instalacao, CopiaQueNaoCabeNaoContaMesmoComACopiaAntiga) {
  const QString n1 = CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("N1"), true, true);
  const QString v1 = CriaInstalacao(QStringLiteral("Vertex"), QStringLiteral("V1"), true, false);
  ASSERT_TRUE(Grava(Alvo(n1, QStringLiteral("Nelogica")), "antigo"));
  const QByteArray grande(64 * 1024, 'k');
  ASSERT_TRUE(Grava(Copia(), grande));
  bool todas = true;
  {
    DiscoCheio cheio(1024);
    ASSERT_TRUE(cheio.ok());
    todas = inst.pProfit(Copia());
  }
  EXPECT_FALSE(todas);
  EXPECT_EQ(Le(Alvo(n1, QStringLiteral("Nelogica"))), "antigo");
  EXPECT_FALSE(QFileInfo::exists(Alvo(v1, QStringLiteral("Vertex"))));
  EXPECT_FALSE(QFileInfo::exists(Copia()));
  ASSERT_EQ(linhas.size(), 3u) << ::testing::PrintToString(linhas);
  FalhaNaPasta(linhas[0], n1 + QStringLiteral("strategy/Nelogica"),
               QStringLiteral(": ela ficou com a cópia anterior."));
  FalhaNaPasta(linhas[1], v1 + QStringLiteral("strategy/Vertex"), QStringLiteral(": ela ficou sem a estratégia."));
  EXPECT_EQ(linhas[2], kSemPlataforma);
  // Nothing half-written is left beside the old copy.
  EXPECT_EQ(QDir(n1 + QStringLiteral("strategy/Nelogica")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{kNome + QStringLiteral(".kvn")});
}

// A platform copy that does not fit says why, in the system's words, and
// leaves nothing half-written in the platform's folder.
TEST_F(Instalacao, CopiaQueNaoCabeDizPorque) {
  struct Caso {
    const char* nome;
    bool limiteDeTamanho;  // else the strategy folder is a small disk
    QString motivo;
  };
  const Caso casos[] = {
      {"arquivo maior que o limite", true, QStringLiteral("File too large")},
      {"disco cheio", false, QStringLiteral("No space left on device")},
  };
  const QString n1 = CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("N1"), true, true);
  const QString pasta = n1 + QStringLiteral("strategy/Nelogica");
  const QByteArray grande(256 * 1024, 'k');
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    linhas.clear();
    ASSERT_TRUE(Grava(Copia(), grande));
    std::optional<DiscoPequeno> pequeno;
    if (!c.limiteDeTamanho) {
      pequeno.emplace(pasta, 64 * 1024);
      ASSERT_TRUE(pequeno->ok()) << pequeno->erro().toStdString();
    }
    bool todas = true;
    {
      std::optional<DiscoCheio> cheio;
      if (c.limiteDeTamanho) {
        cheio.emplace(1024);
        ASSERT_TRUE(cheio->ok());
      }
      todas = inst.pProfit(Copia());
    }
    EXPECT_FALSE(todas);
    ASSERT_EQ(linhas.size(), 2u) << ::testing::PrintToString(linhas);
    EXPECT_EQ(linhas[0], Linha(QStringLiteral("Não foi possível copiar para a pasta ") + pasta + QStringLiteral(" (") +
                                   c.motivo + QStringLiteral("): ela ficou sem a estratégia."),
                               cores::vermelho, lgErro));
    EXPECT_EQ(QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
  }
}

// One platform takes the copy, another cannot: the strategy is installed
// where it could be, and the entry still fails.
TEST_F(Instalacao, UmaPlataformaQueNaoRecebeFazAEntradaFalhar) {
  const QString n1 = CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("N1"), true, true);
  const QString v1 = CriaInstalacao(QStringLiteral("Vertex"), QStringLiteral("V1"), true, false);
  // Something that is no file sits where the Vertex copy goes.
  ASSERT_TRUE(Grava(Alvo(v1, QStringLiteral("Vertex")) + QStringLiteral("/dentro"), "x"));
  // A Vertex entry without a strategy folder is no place for a copy at all.
  CriaInstalacao(QStringLiteral("Vertex"), QStringLiteral("Vazia"), false, false);
  ASSERT_TRUE(Grava(Origem(), kConteudo));

  EXPECT_FALSE(inst.AtivaEstrategia(estrategia, 0));

  EXPECT_EQ(Le(Alvo(n1, QStringLiteral("Nelogica"))), kConteudo);
  ASSERT_EQ(linhas.size(), 3u) << ::testing::PrintToString(linhas);
  EXPECT_EQ(linhas[0], kAtivado);
  EXPECT_TRUE(QString::fromStdString(linhas[1]).startsWith(QString::fromStdString(
      Linha(QStringLiteral("Não foi possível copiar para a pasta ") + v1 + QStringLiteral("strategy/Vertex"),
            cores::vermelho, lgErro))))
      << linhas[1];
  EXPECT_TRUE(QString::fromStdString(linhas[1]).endsWith(QStringLiteral(": ela ficou sem a estratégia.")));
  EXPECT_EQ(linhas[2], kInstalada);
  EXPECT_FALSE(QFileInfo::exists(Copia()));
}

// In a folder that ignores letter case (casefold ext4 or tmpfs, vfat), a copy
// renamed onto an older "MINHA ESTRATéGIA.KVN" keeps that spelling, and the
// listing shows it under that name: it is the copy just placed. Here a hard
// link and a symbolic link give the placed copy other spellings, as such a
// folder does; copies that are other files still go.
TEST_F(Instalacao, OutraCaixaQueEAPropriaCopiaColocadaFica) {
  const QString pasta = appdata + QStringLiteral("/estrategias/");
  const QString colocada = kNome + QStringLiteral(".kvn");
  ASSERT_TRUE(Grava(pasta + colocada, kConteudo));
  ASSERT_TRUE(Grava(pasta + QStringLiteral("MINHA ESTRATéGIA.KVN.antiga"), "antiga ligada"));
  ASSERT_TRUE(Grava(pasta + QStringLiteral("Outra.kvn"), "outra"));
  const struct {
    const char* caso;
    QString nome;
    bool fica;
  } casos[] = {
      {"ligação física à cópia colocada", QStringLiteral("MINHA ESTRATéGIA.KVN"), true},
      {"ligação simbólica à cópia colocada", QStringLiteral("minha estratéGIA.kvn"), true},
      {"cópia antiga, outro arquivo", QStringLiteral("Minha Estratégia.KVN"), false},
      {"ligação simbólica a outro arquivo", QStringLiteral("MINHA Estratégia.kvn"), false},
  };
  ASSERT_EQ(::link(QFile::encodeName(pasta + colocada).constData(),
                   QFile::encodeName(pasta + casos[0].nome).constData()),
            0);
  ASSERT_TRUE(QFile::link(colocada, pasta + casos[1].nome));
  ASSERT_TRUE(Grava(pasta + casos[2].nome, "antiga"));
  ASSERT_TRUE(QFile::link(QStringLiteral("MINHA ESTRATéGIA.KVN.antiga"), pasta + casos[3].nome));

  ApagaOutrasCaixas(pasta, colocada);

  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caso);
    if (caso.fica) {
      EXPECT_EQ(Le(pasta + caso.nome), kConteudo);
    } else {
      EXPECT_FALSE(QFileInfo(pasta + caso.nome).exists() || QFileInfo(pasta + caso.nome).isSymLink());
    }
  }
  EXPECT_EQ(Le(pasta + colocada), kConteudo);
  EXPECT_EQ(Le(pasta + QStringLiteral("Outra.kvn")), "outra");
  EXPECT_EQ(Le(pasta + QStringLiteral("MINHA ESTRATéGIA.KVN.antiga")), "antiga ligada");
}

// A whole installation into a strategy folder where another spelling of the
// strategy's name reaches whatever is placed under its own, as in a folder
// that ignores letter case: the copy stays under both, and the installation
// counts as made.
TEST_F(Instalacao, CopiaNumaPastaQueIgnoraCaixaContaEFica) {
  const QString n = CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("N1"), true, true);
  const QString outraGrafia = n + QStringLiteral("strategy/Nelogica/MINHA ESTRATéGIA.KVN");
  ASSERT_TRUE(QFile::link(kNome + QStringLiteral(".kvn"), outraGrafia));
  ASSERT_TRUE(Grava(Origem(), kConteudo));

  EXPECT_TRUE(inst.AtivaEstrategia(estrategia, 0));

  EXPECT_EQ(linhas, (std::vector<std::string>{kAtivado, kInstalada}));
  EXPECT_EQ(Le(Alvo(n, QStringLiteral("Nelogica"))), kConteudo);
  EXPECT_EQ(Le(outraGrafia), kConteudo);
  EXPECT_FALSE(QFileInfo::exists(Copia()));
}

// A killed run left temporary files in KVN/ and in the platforms' strategy
// folders. Each copy removes from the folder it writes into those that nobody
// has written to for 10 minutes, and nothing else; a strategy folder that is
// a link is written through but not swept.
TEST_F(Instalacao, TemporariosAbandonadosSaemDasPastasEmQueACopiaEscreve) {
  const QString n = CriaInstalacao(QStringLiteral("Nelogica"), QStringLiteral("N1"), true, true);
  const QString v = CriaInstalacao(QStringLiteral("Vertex"), QStringLiteral("V1"), false, false);
  const QString alheia = appdata + QStringLiteral("/alheia");
  ASSERT_TRUE(QDir().mkpath(v + QStringLiteral("strategy")));
  ASSERT_TRUE(QDir().mkpath(alheia));
  ASSERT_TRUE(QFile::link(alheia, v + QStringLiteral("strategy/Vertex")));
  const struct {
    const char* nome;
    QString pasta;
    bool varrida;
  } casos[] = {
      {"KVN", inst.caminhokvn.chopped(1), true},
      {"Nelogica", n + QStringLiteral("strategy/Nelogica"), true},
      {"Vertex por um link", alheia, false},
  };
  std::vector<std::unique_ptr<testsupport::Sobras>> sobras;
  for (const auto& c : casos) {
    sobras.push_back(std::make_unique<testsupport::Sobras>(c.pasta, appdata + QStringLiteral("/fora-") + c.nome));
    ASSERT_EQ(sobras.back()->erro(), QString()) << c.nome;
  }
  ASSERT_TRUE(Grava(Origem(), kConteudo));

  EXPECT_TRUE(inst.AtivaEstrategia(estrategia, 0));

  EXPECT_EQ(linhas, (std::vector<std::string>{kAtivado, kInstalada}));
  EXPECT_EQ(Le(Alvo(n, QStringLiteral("Nelogica"))), kConteudo);
  EXPECT_EQ(Le(alheia + QLatin1Char('/') + kNome + QStringLiteral(".kvn")), kConteudo);
  for (size_t i = 0; i < sobras.size(); ++i) {
    SCOPED_TRACE(casos[i].nome);
    const QStringList diferencas = sobras[i]->Confere(casos[i].varrida);
    EXPECT_TRUE(diferencas.isEmpty()) << diferencas.join(QLatin1Char('\n')).toStdString();
  }
}

}  // namespace
