#pragma once
// The configuration store: the positions of the two windows and the four
// options, kept from one run to the next in the one row of the table
// tb_config of the database DadosD, a file in the folder db/ below the
// program folder. Failures go to the log file only; the program goes on.
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include "platform/sql_store.h"

struct ValoresConfig {
  int mleft = 0, mtop = 0;  // main window's left and top edges
  int cleft = 0, ctop = 0;  // configuration window's left and top edges
  bool plataformaok = false, pataformaexec = false, fecharfinal = false, compacto = false;

  bool operator==(const ValoresConfig&) const = default;
};

// What a load read. The columns are read in the order in which the load
// applies them: cfg_mleft, cfg_mtop, cfg_ctop, cfg_cleft, cfg_plataformaok,
// cfg_pataformaexec, cfg_fecharfinal, cfg_compacto. A column that cannot be
// read ends the load there: `lidas` counts the columns read before it, and
// only those hold values in `valores`.
struct CargaConfig {
  static constexpr int kColunas = 8;
  ValoresConfig valores;
  int lidas = 0;

  bool completa() const { return lidas == kColunas; }
};

class ArmazemConfig {
 public:
  enum class Abertura {
    Aberto,
    FalhouTemp,  // db/temp/ could not be made: the caller tells the user and ends the program
    Falhou,      // logged as "Erro db"; loads and saves then fail quietly or log their own lines
  };

  // Creates db/ and db/temp/ when missing, opens (or creates) the database
  // file and creates the table with its first row when the table is missing.
  Abertura IniciaBD(const QString& caminhoexe);

  QString caminhodados() const { return caminhodados_; }  // program folder + "db/"
  QString pastaTemp() const { return caminhodados_ + QStringLiteral("temp/"); }
  QString arquivoDados() const { return caminhodados_ + QStringLiteral("DadosD.sqlite"); }

  // The row with cfg_id 1; a missing row or a NULL column reads 0, and an
  // option is on exactly when its column holds 1. A column that cannot be
  // read ends the load with the columns read before it ("Erro config"
  // logged); when the query itself fails ("Erro db" logged) no column is
  // read.
  CargaConfig Carrega();
  // Rewrites every row of the table (it holds one) with the values and the
  // current moment.
  void Salva(const ValoresConfig& valores);

  // A select: its rows, or an empty optional when there is no connection
  // (quietly) or the statement failed ("Erro db" logged).
  std::optional<QList<QVariantMap>> Consulta(const QString& sql, const QVariantList& parametros = {});
  // One statement; answers whether it ran. No connection: false, quietly;
  // a failure: "Erro db" logged.
  bool Updates(const QString& sql, const QVariantList& parametros = {});

 private:
  bool CriaTabela();

  QString caminhodados_;
  platform::SqlDatabase db_;
};
