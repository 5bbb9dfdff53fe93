/*
 * Checks three functions: PreencheEstrategia, which builds a TEstrategia from a '|'-separated
 * reply line; InteiroOu, which reads a field as a 32-bit int or returns a given default; and
 * NomeEstrategiaSeguro, which accepts or rejects a strategy name. Missing fields give "Erro" or a
 * numeric default, empty text fields stay empty, and a number that does not parse takes its
 * field's default.
 */
#include <gtest/gtest.h>

#include <QString>

#include "app/Estrategia.h"

namespace {

TEST(PreencheEstrategia, RespostaCompleta) {
  // Fields: id, name, version, md5, 5, master, 7, kind, 9, partner, 11, envioh.
  const TEstrategia e = PreencheEstrategia(
      QStringLiteral("700000123|Tendência Ação|105|0123456789ABCDEF0123456789abcdef|x|1|y|2|z|42|w|7|extra"));
  // Only fields 0, 1, 2, 3, 5, 7, 9 and 11 are checked, and the trailing "extra" field still
  // leaves erro false.
  EXPECT_EQ(e.kvn_id, 700000123);
  EXPECT_EQ(e.kvn_nome, QStringLiteral("Tendência Ação"));
  EXPECT_EQ(e.kvn_versao, 105);
  EXPECT_EQ(e.kvn_md5, QStringLiteral("0123456789ABCDEF0123456789abcdef"));
  EXPECT_EQ(e.stu_master, 1);
  EXPECT_EQ(e.tipo, 2);
  EXPECT_EQ(e.par_id, 42);
  EXPECT_EQ(e.envioh, 7);
  EXPECT_FALSE(e.erro);
}

TEST(PreencheEstrategia, SoOPrimeiroCampo) {
  // With only the id present, the text fields read "Erro", version, kind and partner default to 1,
  // and master and envioh default to 0.
  const TEstrategia e = PreencheEstrategia(QStringLiteral("700000001"));
  EXPECT_EQ(e.kvn_id, 700000001);
  EXPECT_EQ(e.kvn_nome, QStringLiteral("Erro"));
  EXPECT_EQ(e.kvn_md5, QStringLiteral("Erro"));
  EXPECT_EQ(e.kvn_versao, 1);
  EXPECT_EQ(e.tipo, 1);
  EXPECT_EQ(e.par_id, 1);
  EXPECT_EQ(e.stu_master, 0);
  EXPECT_EQ(e.envioh, 0);
  EXPECT_FALSE(e.erro);
}

TEST(PreencheEstrategia, CamposVaziosETextosSaoTomadosComoVieram) {
  // Empty kind and partner fields fall back to 1 just as absent ones do, but empty name and md5
  // stay empty rather than becoming "Erro".
  const TEstrategia e = PreencheEstrategia(QStringLiteral("700000001||3||||||||"));
  EXPECT_EQ(e.kvn_nome, QString());
  EXPECT_EQ(e.kvn_md5, QString());
  EXPECT_EQ(e.kvn_versao, 3);
  EXPECT_EQ(e.tipo, 1);
  EXPECT_EQ(e.par_id, 1);
}

struct CasoInteiro {
  const char* campo;
  int esperado;  // with the default 77
};

TEST(InteiroOu, PadraoQuandoNaoENumeroDe32Bits) {
  const CasoInteiro casos[] = {
      {"0", 0},
      {"-5", -5},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 77},
      {"-2147483649", 77},
      {"99999999999999999999", 77},
      {"", 77},
      {"abc", 77},
      {"12abc", 77},
      {"1.5", 77},
      {"Erro", 77},
  };
  for (const auto& c : casos) EXPECT_EQ(InteiroOu(QString::fromUtf8(c.campo), 77), c.esperado) << c.campo;
}

TEST(PreencheEstrategia, InteirosInvalidosDaoOPadrao) {
  // Each number here fails to parse ("x1", "sim", "1e3", or out of 32-bit range), so every field
  // takes its own default: id 0, version 1, master 0, kind 1, partner 1, envioh 0.
  const TEstrategia e = PreencheEstrategia(QStringLiteral("x1|n|v|m|5|sim|7|2147483648|9|-2147483649|11|1e3"));
  EXPECT_EQ(e.kvn_id, 0);
  EXPECT_EQ(e.kvn_versao, 1);
  EXPECT_EQ(e.stu_master, 0);
  EXPECT_EQ(e.tipo, 1);
  EXPECT_EQ(e.par_id, 1);
  EXPECT_EQ(e.envioh, 0);
}

TEST(NomeEstrategiaSeguro, Tabela) {
  // The limit is 251 UTF-8 bytes, not characters or UTF-16 units. For example, 125 'é' at 2 bytes
  // each plus 'a' gives 251 and passes, while 126 'é' gives 252 and fails.
  const std::pair<QString, bool> casos[] = {
      {QStringLiteral("Tendência"), true},
      {QStringLiteral("Minha Estratégia 2"), true},
      {QStringLiteral("a.b"), true},
      {QStringLiteral("...x"), true},
      {QString(), false},
      {QStringLiteral("."), false},
      {QStringLiteral(".."), false},
      {QStringLiteral("a/b"), false},
      {QStringLiteral("a\\b"), false},
      {QStringLiteral("a\nb"), false},
      {QStringLiteral("a\tb"), false},
      {QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b"), false},
      {QString(QStringLiteral("a")) + QChar(0x7F), false},
      // With ".kv_" or ".kvn" the file name may take 255 bytes in UTF-8.
      {QString(251, QLatin1Char('a')), true},
      {QString(252, QLatin1Char('a')), false},
      {QString(125, QChar(0xE9)) + QLatin1Char('a'), true},  // 251 bytes
      {QString(126, QChar(0xE9)), false},                     // 252 bytes in 126 characters
      {QString(83, QChar(0x20AC)) + QStringLiteral("ab"), true},  // 3-byte characters, 251 bytes
      {QString(84, QChar(0x20AC)), false},                        // 252 bytes
      {QStringLiteral("\U0001F600").repeated(62) + QStringLiteral("abc"), true},  // 251 bytes in 127 units
      {QStringLiteral("\U0001F600").repeated(63), false},  // 252 bytes in 126 units
      {QString(20000, QLatin1Char('n')), false},
  };
  for (const auto& [nome, esperado] : casos) {
    EXPECT_EQ(NomeEstrategiaSeguro(nome), esperado) << nome.toStdString();
  }
}

}  // namespace
