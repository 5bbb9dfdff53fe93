/*
 * Table-driven checks of the text helpers from VarozI/Campos.h and app/Versao.h. PegaCampo returns
 * a 1-based field, or with -1 the field count as text, and "Erro" for field 0, for a field past
 * the end or for empty text. SeparaCampos is held to the same split, field by field.
 */
#include <gtest/gtest.h>

#include "VarozI/Campos.h"
#include "app/Versao.h"

namespace {

struct CasoCampo {
  const char* texto;
  int n;
  const char* esperado;
};

TEST(PegaCampo, TabelaDeCasos) {
  // A trailing separator adds no field: "a|b|" has 2 fields and "|" has one empty field, while an
  // inner empty field, as in "a||b", still counts.
  const CasoCampo casos[] = {
      {"OK|x|105", 3, "105"}, {"OK|x|105", 4, "Erro"}, {"OK|x|105", 0, "Erro"}, {"OK|x|105", -1, "3"},
      {"OK", 1, "OK"},        {"OK", -1, "1"},         {"a||b", 2, ""},         {"a||b", 3, "b"},
      {"a|b|", -1, "2"},      {"a|b|", 2, "b"},        {"a|b|", 3, "Erro"},     {"|", 1, ""},
      {"|", -1, "1"},         {"", 1, "Erro"},         {"", -1, "Erro"},        {"", 0, "Erro"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(PegaCampo(QString::fromUtf8(c.texto), c.n, QStringLiteral("|")), QString::fromUtf8(c.esperado))
        << "texto '" << c.texto << "' campo " << c.n;
  }
}

TEST(PegaCampo, UltimoCampoDeEndereco) {
  const QString url = QStringLiteral("https://h.example.com/downloads/KorvinaSetup.exe");
  // The URL holds four slashes, so the count plus one is its fifth and last field.
  EXPECT_EQ(PegaCampo(url, ContaOcorrencias(QStringLiteral("/"), url) + 1, QStringLiteral("/")),
            QStringLiteral("KorvinaSetup.exe"));
  const QString barra = QStringLiteral("https://h.example.com/downloads/");
  // A trailing slash makes that fifth field the dropped empty one, hence "Erro".
  EXPECT_EQ(PegaCampo(barra, ContaOcorrencias(QStringLiteral("/"), barra) + 1, QStringLiteral("/")),
            QStringLiteral("Erro"));
}

TEST(ContaOcorrencias, SemSobreposicao) {
  // Matches do not overlap, so "aaa" holds only one "aa".
  EXPECT_EQ(ContaOcorrencias(QStringLiteral("aa"), QStringLiteral("aaaa")), 2);
  EXPECT_EQ(ContaOcorrencias(QStringLiteral("aa"), QStringLiteral("aaa")), 1);
  EXPECT_EQ(ContaOcorrencias(QStringLiteral("|"), QStringLiteral("a|b|c")), 2);
  EXPECT_EQ(ContaOcorrencias(QString(), QStringLiteral("abc")), 0);
  EXPECT_EQ(ContaOcorrencias(QStringLiteral("a"), QString()), 0);
}

TEST(SoNumeros, DigitosEPontuacao) {
  // With false only digits stay; with true '.' and ',' stay too, but '-' does not.
  EXPECT_EQ(SoNumeros(QStringLiteral("1.05"), false), QStringLiteral("105"));
  EXPECT_EQ(SoNumeros(QStringLiteral("1.05"), true), QStringLiteral("1.05"));
  EXPECT_EQ(SoNumeros(QStringLiteral("v 2,5-x"), true), QStringLiteral("2,5"));
  EXPECT_EQ(SoNumeros(QString(), true), QString());
}

TEST(Versao, PontoAntesDosDoisUltimos) {
  // The point goes before the last two digits, without padding, so 5 gives ".5".
  const std::pair<int, const char*> casos[] = {{105, "1.05"}, {1234, "12.34"}, {100, "1.00"},
                                               {12, ".12"},   {5, ".5"},       {0, ".0"}};
  for (const auto& [n, texto] : casos) EXPECT_EQ(Versao(n), QString::fromLatin1(texto)) << n;
}

// Splitting in one pass reads every field as PegaCampo does.
TEST(SeparaCampos, IgualAPegaCampoCampoACampo) {
  const char* textos[] = {"OK|x|105", "OK", "a||b", "a|b|", "|", "||", "", "Erro|1", "700000001|700000002|"};
  for (const char* t : textos) {
    const QString texto = QString::fromUtf8(t);
    const QStringList campos = SeparaCampos(texto, QStringLiteral("|"));
    const int total = texto.isEmpty() ? 0 : PegaCampo(texto, -1, QStringLiteral("|")).toInt();
    ASSERT_EQ(campos.size(), total) << t;
    for (int n = 1; n <= total; ++n) EXPECT_EQ(campos.at(n - 1), PegaCampo(texto, n, QStringLiteral("|"))) << t << " " << n;
  }
}

}  // namespace
