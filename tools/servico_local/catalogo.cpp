/*
 * Loads the strategy catalog, edits one strategy at a time and writes the file back. Le keeps
 * every raw line in linhas_ and a parsed Estrategia for each data line, recording that line's
 * index. Atualiza replaces only that line, so Grava writes comment and blank lines back unchanged.
 * Md5DeArquivo digests any file as lower-case hex.
 */
#include "catalogo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

namespace {

// The text is trimmed first; a non-number returns false, with valor set to 0 by toLongLong.
bool Inteiro(const QString& texto, qint64* valor) {
  bool ok = false;
  *valor = texto.trimmed().toLongLong(&ok);
  return ok;
}

}  // namespace

std::optional<Catalogo> Catalogo::Le(const QString& arquivo, QString* erro) {
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly)) {
    *erro = QStringLiteral("não consegui ler %1").arg(arquivo);
    return std::nullopt;
  }
  Catalogo c;
  c.arquivo_ = arquivo;
  QString texto = QString::fromUtf8(f.readAll());
  texto.remove(QLatin1Char('\r'));
  // Carriage returns are removed and one final newline is chopped, because Grava appends one;
  // otherwise every save would add an empty line.
  if (texto.endsWith(QLatin1Char('\n'))) texto.chop(1);
  c.linhas_ = texto.isEmpty() ? QStringList() : texto.split(QLatin1Char('\n'));
  // i indexes linhas_ and is stored as e.linha; error messages give it 1-based, as a line number.
  for (qsizetype i = 0; i < c.linhas_.size(); ++i) {
    const QString linha = c.linhas_[i].trimmed();
    if (linha.isEmpty() || linha.startsWith(QLatin1Char('#'))) continue;
    const QStringList campos = linha.split(QLatin1Char('|'));
    auto falha = [&](const QString& porque) {
      *erro = arquivo + QLatin1Char(':') + QString::number(i + 1) + QStringLiteral(": ") + porque;
      return std::nullopt;
    };
    // Six fields, or seven with the registered md5: "700000001|Alta|105|1|0|10" has six.
    if (campos.size() != 6 && campos.size() != 7) return falha(QStringLiteral("esperava 6 ou 7 campos"));
    Estrategia e;
    e.linha = i;
    qint64 tipo = 0, administrada = 0;
    if (!Inteiro(campos[0], &e.numero) || e.numero <= 0) return falha(QStringLiteral("número inválido"));
    e.nome = campos[1].trimmed();
    if (e.nome.isEmpty()) return falha(QStringLiteral("nome vazio"));
    if (!Inteiro(campos[2], &e.versao) || e.versao < 0) return falha(QStringLiteral("versão inválida"));
    if (!Inteiro(campos[3], &tipo)) return falha(QStringLiteral("tipo inválido"));
    if (!Inteiro(campos[4], &administrada) || (administrada != 0 && administrada != 1)) {
      return falha(QStringLiteral("administrada deve ser 0 ou 1"));
    }
    if (!Inteiro(campos[5], &e.parceiro)) return falha(QStringLiteral("parceiro inválido"));
    if (campos.size() == 7) e.md5Registrado = campos[6].trimmed();
    e.tipo = static_cast<int>(tipo);
    e.administrada = administrada == 1;
    // A repeated number rejects the whole file rather than keeping either of the two.
    if (c.Busca(e.numero)) return falha(QStringLiteral("número repetido"));
    c.estrategias_.push_back(e);
  }
  return c;
}

const Estrategia* Catalogo::Busca(qint64 numero) const {
  for (const Estrategia& e : estrategias_)
    if (e.numero == numero) return &e;
  return nullptr;
}

// Inverse of the parse: the md5 field is written only when set, so an entry without one keeps six
// fields.
QString Catalogo::Linha(const Estrategia& e) {
  QStringList campos{QString::number(e.numero),   e.nome,
                     QString::number(e.versao),   QString::number(e.tipo),
                     e.administrada ? QStringLiteral("1") : QStringLiteral("0"),
                     QString::number(e.parceiro)};
  if (!e.md5Registrado.isEmpty()) campos << e.md5Registrado;
  return campos.join(QLatin1Char('|'));
}

// Matched by number; the old line index is kept whatever estrategia.linha holds, and an unknown
// number changes nothing.
void Catalogo::Atualiza(const Estrategia& estrategia) {
  for (Estrategia& e : estrategias_) {
    if (e.numero != estrategia.numero) continue;
    const qsizetype linha = e.linha;
    e = estrategia;
    e.linha = linha;
    linhas_[linha] = Linha(e);
    return;
  }
}

// QSaveFile writes a temporary file and replaces arquivo_ only on commit, so a failed write leaves
// the old file in place.
bool Catalogo::Grava(QString* erro) const {
  QSaveFile f(arquivo_);
  if (!f.open(QIODevice::WriteOnly)) {
    *erro = QStringLiteral("não consegui gravar %1").arg(arquivo_);
    return false;
  }
  f.write((linhas_.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
  if (!f.commit()) {
    *erro = QStringLiteral("não consegui gravar %1").arg(arquivo_);
    return false;
  }
  return true;
}

QString Md5DeArquivo(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash md5(QCryptographicHash::Md5);
  if (!md5.addData(&f)) return {};
  return QString::fromLatin1(md5.result().toHex());
}
