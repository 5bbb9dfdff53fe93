#pragma once
// The strategies of the latest update run.
#include <QString>

struct TEstrategia {
  int kvn_id = 0;
  int stu_master = 0;
  int kvn_versao = 1;
  int tipo = 1;
  int par_id = 1;
  int envioh = 0;
  QString kvn_nome = QStringLiteral("Erro");
  QString kvn_md5 = QStringLiteral("Erro");
  bool erro = false;
};

// The product in hand; only its partner number is used.
struct TProduto {
  int par_id = 0;
};

constexpr int maxEstrategias = 150;
// Entries 1 to 150 (index 0 is not used).
extern TEstrategia estrategias[maxEstrategias + 1];
extern int qtdeEstrategias;
extern TProduto produto;

// The service's strategy numbers are above this.
constexpr int limiteKvnId = 700000000;

// Integer value of a reply field; padrao when it is missing, empty, not a
// number or outside 32 bits.
int InteiroOu(const QString& campo, int padrao);

// An entry filled from a details reply (fields 1, 2, 3, 4, 6, 8, 10, 12).
TEstrategia PreencheEstrategia(const QString& resposta);

// The longest file name, in bytes, that the file system takes (NAME_MAX).
constexpr qsizetype maxBytesNomeArquivo = 255;
// Bytes that a strategy's local file names add to its name: ".kv_" for the
// downloaded copy, ".kvn" for the installable one.
constexpr qsizetype bytesSufixoEstrategia = 4;

// Whether a strategy name can name its local files: not empty, not "." or
// "..", no '/', '\\', NUL or other control character, and short enough that
// the name and its suffix fit in one file name (at most 251 bytes in UTF-8).
bool NomeEstrategiaSeguro(const QString& nome);

// Whether an announced digest can go into the remote file name: it names a
// path on the file server, so no '/', no "..", no control character. An
// empty digest is allowed (the request is made and the check fails).
bool DigestEstrategiaSeguro(const QString& md5);
