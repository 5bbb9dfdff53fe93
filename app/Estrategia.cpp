/*
 * Holds the shared strategy table, its count and the product, and builds entries from a
 * "|"-separated details reply. Fields that do not parse as base-10 integers take the entry's
 * defaults, so "12a" as field 1 gives kvn_id 0. Names and digests from the service are checked
 * before they name local or remote files.
 */
#include "app/Estrategia.h"

#include "VarozI/Campos.h"

TEstrategia estrategias[maxEstrategias + 1];
int qtdeEstrategias = 0;
TProduto produto;

int InteiroOu(const QString& campo, int padrao) {
  bool ok = false;
  const int valor = campo.toInt(&ok, 10);
  return ok ? valor : padrao;
}

TEstrategia PreencheEstrategia(const QString& resposta) {
  const QString bar = QStringLiteral("|");
  auto campo = [&](int n) { return PegaCampo(resposta, n, bar); };
  TEstrategia e;
  e.kvn_id = InteiroOu(campo(1), 0);
  e.kvn_nome = campo(2);
  e.kvn_versao = InteiroOu(campo(3), 1);
  e.kvn_md5 = campo(4);
  e.stu_master = InteiroOu(campo(6), 0);
  e.tipo = InteiroOu(campo(8), 1);
  e.par_id = InteiroOu(campo(10), 1);
  e.envioh = InteiroOu(campo(12), 0);
  e.erro = false;
  return e;
}

namespace {

// No control character and none of the separators given.
bool SemControleNemSeparador(const QString& texto, const QString& separadores) {
  for (const QChar c : texto) {
    const ushort u = c.unicode();
    // Rejects the characters below 0x20 (NUL included) and DEL; characters above, accents or other
    // scripts, pass.
    if (u < 0x20 || u == 0x7F || separadores.contains(c)) return false;
  }
  return true;
}

}  // namespace

bool NomeEstrategiaSeguro(const QString& nome) {
  if (nome.isEmpty() || nome == QLatin1String(".") || nome == QLatin1String("..")) return false;
  // File names are UTF-8 bytes on disk: a longer one could not be made.
  if (nome.toUtf8().size() + bytesSufixoEstrategia > maxBytesNomeArquivo) return false;
  return SemControleNemSeparador(nome, QStringLiteral("/\\"));
}

bool DigestEstrategiaSeguro(const QString& md5) {
  return !md5.contains(QLatin1String("..")) && SemControleNemSeparador(md5, QStringLiteral("/"));
}
