#include "app/ArmazemConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include "VarozI/Log.h"

namespace {

const QString kTituloDb = QStringLiteral("Erro db");
const QString kTituloConfig = QStringLiteral("Erro config");

bool PastaExiste(const QString& pasta) { return QFileInfo(pasta).isDir(); }

// Makes the folder and any missing parent; answers the failure's text, or
// an empty text when the folder exists afterwards.
QString CriaPasta(const QString& pasta) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(pasta).toStdString()), ec);
  if (PastaExiste(pasta)) return {};
  const QString motivo = ec ? QString::fromLocal8Bit(ec.message()) : QStringLiteral("not a folder");
  return QStringLiteral("Não foi possível criar a pasta %1: %2").arg(QDir::toNativeSeparators(pasta), motivo);
}

const char* const kCriaTabela =
    "create table tb_config (cfg_id INTEGER PRIMARY KEY AUTOINCREMENT, cfg_last TIMESTAMP, "
    "cfg_mleft INTEGER, cfg_mtop INTEGER, cfg_cleft INTEGER, cfg_ctop INTEGER, "
    "cfg_plataformaok INTEGER, cfg_pataformaexec INTEGER, cfg_fecharfinal INTEGER, cfg_compacto INTEGER)";

// The key is generated: the first row of a new table gets cfg_id 1.
const char* const kPrimeiraLinha =
    "insert into tb_config values (NULL, CURRENT_TIMESTAMP, 200, 200, 500, 500, 1, 0, 0, 0)";

const char* const kContaTabela =
    "select count(*) as total from sqlite_master where type = 'table' and name = 'tb_config' collate nocase";

}  // namespace

ArmazemConfig::Abertura ArmazemConfig::IniciaBD(const QString& caminhoexe) {
  db_.Close();
  caminhodados_ = caminhoexe + QStringLiteral("db/");

  if (!PastaExiste(caminhodados_)) {
    const QString erro = CriaPasta(caminhodados_);
    if (!erro.isEmpty()) {
      GravaLog(lgErro, kTituloDb, erro, true);
      return Abertura::Falhou;
    }
  }
  // The temporary folder must exist before the database is opened; the
  // caller reports it when it cannot be made.
  if (!PastaExiste(pastaTemp())) CriaPasta(pastaTemp());
  if (!PastaExiste(pastaTemp())) return Abertura::FalhouTemp;

  const QString erro = db_.Open(arquivoDados(), pastaTemp());
  if (!erro.isEmpty()) {
    GravaLog(lgErro, kTituloDb, erro, true);
    return Abertura::Falhou;
  }
  return CriaTabela() ? Abertura::Aberto : Abertura::Falhou;
}

// The table and its first row are made together, once: a table that exists
// is never given a row again, with or without one.
bool ArmazemConfig::CriaTabela() {
  const auto existe = [this]() -> std::optional<bool> {
    const auto linhas = Consulta(QString::fromLatin1(kContaTabela));
    if (!linhas) return std::nullopt;
    const auto total = linhas->isEmpty() ? std::optional<int>(0) : platform::IntColumn(linhas->first(), "total");
    return total.value_or(0) == 1;
  };
  const auto antes = existe();
  if (!antes) return false;
  if (*antes) return true;

  // Another start of the program may be doing the same: hold the write lock
  // and look again.
  if (!Updates(QStringLiteral("begin immediate"))) return false;
  const auto agora = existe();
  bool ok = agora.has_value();
  if (ok && !*agora) {
    ok = Updates(QString::fromLatin1(kCriaTabela)) && Updates(QString::fromLatin1(kPrimeiraLinha));
  }
  if (ok) ok = Updates(QStringLiteral("commit"));
  if (!ok) db_.Execute(QStringLiteral("rollback"));
  return ok;
}

std::optional<QList<QVariantMap>> ArmazemConfig::Consulta(const QString& sql, const QVariantList& parametros) {
  if (!db_.IsOpen()) return std::nullopt;
  platform::SqlResult r = db_.Execute(sql, parametros);
  if (!r.ok()) {
    GravaLog(lgErro, kTituloDb, r.error, true);
    return std::nullopt;
  }
  return std::move(r.rows);
}

bool ArmazemConfig::Updates(const QString& sql, const QVariantList& parametros) {
  if (!db_.IsOpen()) return false;
  const platform::SqlResult r = db_.Execute(sql, parametros);
  if (!r.ok()) {
    GravaLog(lgErro, kTituloDb, r.error, true);
    return false;
  }
  return true;
}

CargaConfig ArmazemConfig::Carrega() {
  CargaConfig carga;
  const auto linhas = Consulta(QStringLiteral("select * from tb_config where cfg_id = 1"));
  if (!linhas) {
    GravaLog(lgErro, kTituloConfig, QStringLiteral("the query is closed"), true);
    return carga;
  }
  ValoresConfig& v = carga.valores;
  if (linhas->isEmpty()) {  // no row: every column reads 0
    carga.lidas = CargaConfig::kColunas;
    return carga;
  }
  const QVariantMap& linha = linhas->first();

  QString erro;
  const auto le = [&](const char* coluna, int& destino) {
    if (!erro.isEmpty()) return;
    const auto n = platform::IntColumn(linha, QString::fromLatin1(coluna), &erro);
    if (!n) return;
    destino = *n;
    ++carga.lidas;
  };
  const auto opcao = [&](const char* coluna, bool& destino) {
    int n = 0;
    le(coluna, n);
    if (erro.isEmpty()) destino = n == 1;
  };
  le("cfg_mleft", v.mleft);
  le("cfg_mtop", v.mtop);
  le("cfg_ctop", v.ctop);
  le("cfg_cleft", v.cleft);
  opcao("cfg_plataformaok", v.plataformaok);
  opcao("cfg_pataformaexec", v.pataformaexec);
  opcao("cfg_fecharfinal", v.fecharfinal);
  opcao("cfg_compacto", v.compacto);
  if (!erro.isEmpty()) GravaLog(lgErro, kTituloConfig, erro, true);
  return carga;
}

void ArmazemConfig::Salva(const ValoresConfig& v) {
  // No WHERE clause: the table holds the one row.
  Updates(QStringLiteral("update tb_config set cfg_last = CURRENT_TIMESTAMP, cfg_mleft = ?, cfg_mtop = ?, "
                         "cfg_cleft = ?, cfg_ctop = ?, cfg_plataformaok = ?, cfg_pataformaexec = ?, "
                         "cfg_fecharfinal = ?, cfg_compacto = ?"),
          {v.mleft, v.mtop, v.cleft, v.ctop, v.plataformaok ? 1 : 0, v.pataformaexec ? 1 : 0,
           v.fecharfinal ? 1 : 0, v.compacto ? 1 : 0});
}
