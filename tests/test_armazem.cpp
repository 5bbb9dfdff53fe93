// The configuration store on a real SQLite file in a temporary program
// folder; failures are read back from the daily log file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "VarozI/Comum.h"
#include "app/ArmazemConfig.h"
#include "platform/sql_store.h"
#include "support/config_teste.h"

namespace {

using testsupport::Completa;

// Builds a ValoresConfig from four coordinates and four flags, in the order of the parameter list;
// the comma operator assigns them left to right.
ValoresConfig Valores(int ml, int mt, int cl, int ct, bool a, bool b, bool c, bool d) {
  ValoresConfig v;
  v.mleft = ml, v.mtop = mt, v.cleft = cl, v.ctop = ct;
  v.plataformaok = a, v.pataformaexec = b, v.fecharfinal = c, v.compacto = d;
  return v;
}

// Each test gets its own temporary directory with a "programa/" folder inside it; the store's
// files and the Logs folder read by Erros both live under that folder.
class ArmazemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The trailing slash is needed because every path below is built by plain concatenation, for
    // example programa_ + "db/DadosD.sqlite".
    programa_ = dir_.path() + QStringLiteral("/programa/");
    ASSERT_TRUE(QDir().mkpath(programa_));
    // caminhoexe and nomeSistema are process-wide globals, so they are reset before each test, and
    // before any store is made.
    caminhoexe = programa_;
    nomeSistema = QStringLiteral("Korvina");
  }

  QString Dados() const { return programa_ + QStringLiteral("db/DadosD.sqlite"); }

  // A second connection to the file, as another program would have.
  platform::SqlResult Direto(const QString& sql) {
    // Opens a new connection on every call. If the open fails, the error text goes into the
    // result's first field and no rows are returned.
    platform::SqlDatabase db;
    const QString erro = db.Open(Dados());
    if (!erro.isEmpty()) return platform::SqlResult{erro, 0, {}};
    return db.Execute(sql);
  }
  int Linhas() {
    const auto r = Direto(QStringLiteral("select count(*) as n from tb_config"));
    // Returns -1 when the query fails, so an unreadable file can be told apart from an empty
    // table, which gives 0.
    return r.ok() ? r.rows.first().value("n").toInt() : -1;
  }

  // Lines of kind lgErro with this title in the program folder's log files.
  QStringList Erros(const QString& titulo) const {
    // Files that cannot be opened are skipped. The title is matched between both '|' separators,
    // so "Erro db" matches no longer title. Log files are never cleared, so counts grow over a
    // test.
    QStringList achadas;
    const QDir logs(programa_ + QStringLiteral("Logs"));
    for (const QString& nome : logs.entryList({QStringLiteral("*.log")}, QDir::Files)) {
      QFile f(logs.filePath(nome));
      if (!f.open(QIODevice::ReadOnly)) continue;
      for (const QString& linha : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (linha.contains(QStringLiteral("|lgErro|") + titulo + QLatin1Char('|'))) achadas << linha;
      }
    }
    return achadas;
  }

  QTemporaryDir dir_;
  QString programa_;
};

// A folder with no database gets db/, db/temp and exactly one row with cfg_id 1. Its defaults are
// 200, 200, 500, 500, with only plataformaok on.
TEST_F(ArmazemTest, FreshFolderGetsTheFirstRow) {
  ArmazemConfig armazem;
  ASSERT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Aberto);
  EXPECT_EQ(armazem.caminhodados(), programa_ + "db/");
  EXPECT_TRUE(QFileInfo(programa_ + "db/temp").isDir());

  const auto r = Direto(QStringLiteral("select * from tb_config"));
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  ASSERT_EQ(r.rows.size(), 1);
  const QVariantMap& linha = r.rows.first();
  EXPECT_EQ(linha.value("cfg_id").toInt(), 1);
  EXPECT_FALSE(linha.value("cfg_last").isNull());
  const char* colunas[] = {"cfg_mleft",        "cfg_mtop",          "cfg_cleft",       "cfg_ctop",
                           "cfg_plataformaok", "cfg_pataformaexec", "cfg_fecharfinal", "cfg_compacto"};
  const int esperados[] = {200, 200, 500, 500, 1, 0, 0, 0};
  // colunas and esperados are paired by index over all eight columns.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(linha.value(colunas[i]).toInt(), esperados[i]) << colunas[i];

  EXPECT_EQ(Completa(armazem.Carrega()), Valores(200, 200, 500, 500, true, false, false, false));
  EXPECT_TRUE(Erros("Erro db").isEmpty());
  EXPECT_TRUE(Erros("Erro config").isEmpty());
}

TEST_F(ArmazemTest, LaterStartsKeepTheOneRowAndWhatWasSaved) {
  // Negative cleft and ctop values are included to show that they survive a save and a reload.
  const ValoresConfig salvos = Valores(312, 140, -900, -20, true, false, true, false);
  {
    ArmazemConfig armazem;
    ASSERT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Aberto);
    armazem.Salva(salvos);
    EXPECT_EQ(Completa(armazem.Carrega()), salvos);
  }
  // Two more starts on the same file must read the saved row back, not a fresh default row.
  for (int inicio = 0; inicio < 2; ++inicio) {
    ArmazemConfig armazem;
    ASSERT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Aberto);
    EXPECT_EQ(Completa(armazem.Carrega()), salvos);
  }
  EXPECT_EQ(Linhas(), 1);
  // The key generator moved once: no second row was ever inserted.
  const auto seq = Direto(QStringLiteral("select seq from sqlite_sequence where name = 'tb_config'"));
  ASSERT_TRUE(seq.ok() && seq.rows.size() == 1);
  EXPECT_EQ(seq.rows.first().value("seq").toInt(), 1);
  EXPECT_TRUE(Erros("Erro db").isEmpty());
}

TEST_F(ArmazemTest, OnlyOneIsOnAndNullReadsZero) {
  ArmazemConfig armazem;
  ASSERT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Aberto);
  // Writes values the program never writes itself. On load only exactly 1 counts as true, so 2 and
  // -1 read false, and NULL reads 0. Hence Valores(0, 200, 500, 500, false, true, false, false).
  ASSERT_TRUE(Direto(QStringLiteral("update tb_config set cfg_plataformaok = 2, cfg_pataformaexec = 1, "
                                    "cfg_fecharfinal = -1, cfg_compacto = NULL, cfg_mleft = NULL"))
                  .ok());
  const auto v = Completa(armazem.Carrega());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, Valores(0, 200, 500, 500, false, true, false, false));

  // Saving the loaded values back replaces the odd values and NULLs with stored integer zeros,
  // compared here with a 64-bit zero.
  armazem.Salva(*v);
  const auto r = Direto(QStringLiteral("select cfg_plataformaok, cfg_fecharfinal, cfg_compacto, cfg_mleft from tb_config"));
  ASSERT_TRUE(r.ok());
  for (const char* coluna : {"cfg_plataformaok", "cfg_fecharfinal", "cfg_compacto", "cfg_mleft"}) {
    EXPECT_EQ(r.rows.first().value(coluna), QVariant(0LL)) << coluna;
  }
}

// After the row is deleted, a restart does not insert it again. Loading gives a default
// ValoresConfig, and saving changes nothing, so the count stays 0. Neither step is logged as an
// error.
TEST_F(ArmazemTest, TableWithoutItsRowStaysEmpty) {
  {
    ArmazemConfig armazem;
    ASSERT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Aberto);
  }
  ASSERT_TRUE(Direto(QStringLiteral("delete from tb_config")).ok());

  ArmazemConfig armazem;
  ASSERT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Aberto);
  EXPECT_EQ(Linhas(), 0);
  EXPECT_EQ(Completa(armazem.Carrega()), ValoresConfig{});
  armazem.Salva(Valores(1, 2, 3, 4, true, true, true, true));
  EXPECT_EQ(Linhas(), 0);
  EXPECT_EQ(Completa(armazem.Carrega()), ValoresConfig{});
  EXPECT_TRUE(Erros("Erro db").isEmpty());
  EXPECT_TRUE(Erros("Erro config").isEmpty());
}

TEST_F(ArmazemTest, CorruptFileIsLoggedAndLeftAlone) {
  ASSERT_TRUE(QDir().mkpath(programa_ + "db/temp"));
  QByteArray lixo;
  // A fixed, repeatable 8192-byte pattern, so the read-back at the end can be compared exactly.
  for (int i = 0; i < 8192; ++i) lixo.append(static_cast<char>((i * 37 + 11) & 0xff));
  {
    QFile f(Dados());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lixo);
  }
  ArmazemConfig armazem;
  EXPECT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Falhou);
  // Each failing step adds to the cumulative counts: one db error for the open, and two more for
  // the load's query and save. The load also adds one config error.
  EXPECT_EQ(Erros("Erro db").size(), 1);

  EXPECT_EQ(armazem.Carrega().lidas, 0);
  EXPECT_EQ(Erros("Erro db").size(), 2);  // the query...
  EXPECT_EQ(Erros("Erro config").size(), 1);  // ...then reading its row
  armazem.Salva(Valores(1, 2, 3, 4, true, true, true, true));
  EXPECT_EQ(Erros("Erro db").size(), 3);

  QFile f(Dados());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), lixo);
  // The corrupt file is left byte for byte, and no journal or other file appears next to it in
  // db/.
  EXPECT_EQ(QDir(programa_ + "db").entryList(QDir::Files), QStringList({"DadosD.sqlite"}));
}

// The table has only cfg_id and cfg_mleft. The query succeeds, so no db error is logged; the load
// reads mleft = 7, then stops at cfg_mtop with one config error.
TEST_F(ArmazemTest, TableOfAnotherShapeFailsTheLoad) {
  ASSERT_TRUE(QDir().mkpath(programa_ + "db"));
  {
    platform::SqlDatabase db;
    ASSERT_TRUE(db.Open(Dados()).isEmpty());
    ASSERT_TRUE(db.Execute("create table tb_config (cfg_id integer primary key, cfg_mleft integer)").ok());
    ASSERT_TRUE(db.Execute("insert into tb_config values (1, 7)").ok());
  }
  ArmazemConfig armazem;
  ASSERT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Aberto);
  // cfg_mleft is read; cfg_mtop, the next one, is missing.
  const CargaConfig carga = armazem.Carrega();
  EXPECT_EQ(carga.lidas, 1);
  EXPECT_EQ(carga.valores.mleft, 7);
  EXPECT_TRUE(Erros("Erro db").isEmpty());
  EXPECT_EQ(Erros("Erro config").size(), 1);
}

// A column that cannot be read ends the load there: the columns before it,
// in the load's order, keep what they read.
TEST_F(ArmazemTest, LoadStopsAtTheColumnThatCannotBeRead) {
  // The load reads cfg_ctop before cfg_cleft, which is why 14 comes before 13 in esperados below.
  const char* const ordem[] = {"cfg_mleft",        "cfg_mtop",          "cfg_ctop",        "cfg_cleft",
                               "cfg_plataformaok", "cfg_pataformaexec", "cfg_fecharfinal", "cfg_compacto"};
  const ValoresConfig salvos = Valores(11, 12, 13, 14, true, true, true, true);
  {
    ArmazemConfig armazem;
    ASSERT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Aberto);
    armazem.Salva(salvos);
  }
  // Each pass first resets all eight columns, then stores the text 'x1' in one of them. lidas must
  // equal that column's index, and every column after it must stay 0.
  for (int falha = 0; falha < CargaConfig::kColunas; ++falha) {
    SCOPED_TRACE(ordem[falha]);
    ASSERT_TRUE(Direto(QStringLiteral("update tb_config set cfg_mleft = 11, cfg_mtop = 12, cfg_cleft = 13, "
                                      "cfg_ctop = 14, cfg_plataformaok = 1, cfg_pataformaexec = 1, "
                                      "cfg_fecharfinal = 1, cfg_compacto = 1"))
                    .ok());
    ASSERT_TRUE(Direto(QStringLiteral("update tb_config set %1 = 'x1'").arg(QLatin1String(ordem[falha]))).ok());

    ArmazemConfig armazem;
    ASSERT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Aberto);
    const CargaConfig carga = armazem.Carrega();
    EXPECT_EQ(carga.lidas, falha);
    EXPECT_FALSE(carga.completa());
    // What was read before the failing column, in the load's order.
    const int lidos[] = {carga.valores.mleft, carga.valores.mtop, carga.valores.ctop, carga.valores.cleft,
                         carga.valores.plataformaok, carga.valores.pataformaexec, carga.valores.fecharfinal,
                         carga.valores.compacto};
    const int esperados[] = {11, 12, 14, 13, 1, 1, 1, 1};
    for (int i = 0; i < CargaConfig::kColunas; ++i) {
      EXPECT_EQ(lidos[i], i < falha ? esperados[i] : 0) << ordem[i];
    }
    // One config error per pass, and log files are never cleared, so pass falha has seen falha + 1
    // errors.
    EXPECT_EQ(Erros("Erro config").size(), falha + 1);
  }
  EXPECT_TRUE(Erros("Erro db").isEmpty());
}

// "begin immediate" on a second connection takes the write lock. Loading still succeeds, while the
// save fails and logs one db error.
TEST_F(ArmazemTest, SaveWhileAnotherProgramWritesIsLogged) {
  ArmazemConfig armazem;
  ASSERT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Aberto);
  platform::SqlDatabase outro;
  ASSERT_TRUE(outro.Open(Dados()).isEmpty());
  ASSERT_TRUE(outro.Execute("begin immediate").ok());

  EXPECT_TRUE(armazem.Carrega().completa());  // readers are not held back
  armazem.Salva(Valores(1, 2, 3, 4, false, false, false, false));
  EXPECT_EQ(Erros("Erro db").size(), 1);

  ASSERT_TRUE(outro.Execute("rollback").ok());
  // After the rollback the defaults are still there, which shows the failed save wrote nothing.
  EXPECT_EQ(Completa(armazem.Carrega()), Valores(200, 200, 500, 500, true, false, false, false));
}

// With db/temp made a file, IniciaBD returns FalhouTemp before any data file is created or any db
// error is logged. Loading then reads nothing and logs one config error.
TEST_F(ArmazemTest, FoldersThatCannotBeMade) {
  // db/temp is a file: the store is not opened and nothing is logged yet.
  ASSERT_TRUE(QDir().mkpath(programa_ + "db"));
  {
    QFile f(programa_ + "db/temp");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  {
    ArmazemConfig armazem;
    EXPECT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::FalhouTemp);
    EXPECT_EQ(armazem.pastaTemp(), programa_ + "db/temp/");
    EXPECT_FALSE(QFileInfo::exists(Dados()));
    EXPECT_TRUE(Erros("Erro db").isEmpty());
    EXPECT_EQ(armazem.Carrega().lidas, 0);
    EXPECT_EQ(Erros("Erro config").size(), 1);
    armazem.Salva(ValoresConfig{});
  }
  // db is a file: logged.
  ASSERT_TRUE(QDir(programa_ + "db").removeRecursively());
  {
    QFile f(programa_ + "db");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ArmazemConfig armazem;
  EXPECT_EQ(armazem.IniciaBD(programa_), ArmazemConfig::Abertura::Falhou);
  EXPECT_EQ(Erros("Erro db").size(), 1);
  EXPECT_EQ(armazem.Carrega().lidas, 0);
}

}  // namespace
