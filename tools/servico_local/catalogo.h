#pragma once
// The strategies the stand-in serves: estrategias.txt of the data folder,
// one strategy a line, "number|name|version|kind|administered|partner[|md5]".
// Comment lines and blank lines are kept as they are when a line changes.
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct Estrategia {
  qint64 numero = 0;
  QString nome;
  qint64 versao = 0;
  int tipo = 1;
  bool administrada = false;
  qint64 parceiro = 1;
  QString md5Registrado;  // digest registered by operation 3, empty when none
  qsizetype linha = -1;   // index of its line in the file
};

class Catalogo {
 public:
  // Reads the file. Empty optional (reason in erro) when it cannot be read
  // or a line is malformed.
  static std::optional<Catalogo> Le(const QString& arquivo, QString* erro);

  const std::vector<Estrategia>& Estrategias() const { return estrategias_; }
  const Estrategia* Busca(qint64 numero) const;

  // Replaces the strategy's line with its new values.
  void Atualiza(const Estrategia& estrategia);
  // Writes the whole file back atomically.
  bool Grava(QString* erro) const;

  static QString Linha(const Estrategia& e);

 private:
  QString arquivo_;
  QStringList linhas_;
  std::vector<Estrategia> estrategias_;
};

// MD5 of a file's bytes, lower-case hex; empty when it cannot be read.
QString Md5DeArquivo(const QString& caminho);
