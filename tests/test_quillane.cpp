#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "app/Quillane.h"
#include "platform/locale_formats.h"
#include "support/arquivos.h"

namespace {

// How a settings file is stored: a byte-order mark (or none), the encoding of
// the text behind it, and its line end.
struct Codificacao {
  const char* nome;
  QByteArray marca;
  QStringConverter::Encoding codificacao;
  QString quebra;

  QByteArray Arquivo(const QStringList& linhas) const {
    QStringEncoder codifica(codificacao);
    const QByteArray texto = codifica(linhas.join(quebra) + quebra);
    return marca + texto;
  }
};

const Codificacao kCodificacoes[] = {
    {"UTF-16LE", QByteArray("\xFF\xFE", 2), QStringConverter::Utf16LE, QStringLiteral("\r\n")},
    {"UTF-16BE", QByteArray("\xFE\xFF", 2), QStringConverter::Utf16BE, QStringLiteral("\n")},
    {"UTF-8 com marca", QByteArray("\xEF\xBB\xBF", 3), QStringConverter::Utf8, QStringLiteral("\r\n")},
    {"sem marca", QByteArray(), QStringConverter::Utf8, QStringLiteral("\r\n")},
};

// A temporary $APPDATA.
class Quillane : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(raiz_.isValid());
    teveAppData_ = qEnvironmentVariableIsSet("APPDATA");
    antigoAppData_ = qgetenv("APPDATA");
    qputenv("APPDATA", raiz_.path().toUtf8());
    arquivo = raiz_.path() + QStringLiteral("/Orlavent/Quillane/Quillane.ini");
    const QString sep = platform::DateSeparator();
    data = QStringLiteral("07") + sep + QStringLiteral("03") + sep + QStringLiteral("2025");
  }
  void TearDown() override {
    if (teveAppData_)
      qputenv("APPDATA", antigoAppData_);
    else
      qunsetenv("APPDATA");
  }
  void Grava(const QByteArray& texto) { ASSERT_TRUE(testsupport::Grava(arquivo, texto)); }
  QByteArray Le() const { return testsupport::Le(arquivo); }

  const QDate hoje{2025, 3, 7};
  QString arquivo;
  QString data;

 private:
  QTemporaryDir raiz_;
  QByteArray antigoAppData_;
  bool teveAppData_ = false;
};

TEST_F(Quillane, SemArquivoNadaEGravado) {
  EXPECT_EQ(ArquivoQuillane(), arquivo);
  EXPECT_EQ(GravaIntegraKVN(hoje), QString());
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(arquivo).absolutePath()));
}

TEST_F(Quillane, ChaveNovaNaSecaoExistente) {
  Grava(
      "; configuracao do Quillane\r\n"
      "[Geral]\r\n"
      "Tema = escuro ; comentario\r\n"
      "\r\n"
      "[Quillane]\r\n"
      "Usuario=joão\r\n"
      "Porta=8080\r\n"
      "\r\n"
      "[Outra]\r\n"
      "x=1");
  EXPECT_EQ(GravaIntegraKVN(hoje), QString());
  EXPECT_EQ(Le(),
            "; configuracao do Quillane\r\n"
            "[Geral]\r\n"
            "Tema = escuro ; comentario\r\n"
            "\r\n"
            "[Quillane]\r\n"
            "Usuario=joão\r\n"
            "Porta=8080\r\n"
            "IntegraKVN=" +
                data.toUtf8() +
                "\r\n"
                "\r\n"
                "[Outra]\r\n"
                "x=1");
}

TEST_F(Quillane, ChaveExistenteTrocadaNoLugar) {
  Grava(
      "[Quillane]\r\n"
      "Antes=1\r\n"
      "IntegraKVN=01/01/2000\r\n"
      "Depois=2\r\n");
  EXPECT_EQ(GravaIntegraKVN(hoje), QString());
  EXPECT_EQ(Le(),
            "[Quillane]\r\n"
            "Antes=1\r\n"
            "IntegraKVN=" +
                data.toUtf8() +
                "\r\n"
                "Depois=2\r\n");
  // A second run of the same day leaves the file as it is.
  const QByteArray antes = Le();
  EXPECT_EQ(GravaIntegraKVN(hoje), QString());
  EXPECT_EQ(Le(), antes);
}

TEST_F(Quillane, SecaoAusenteVaiParaOFim) {
  Grava("[Geral]\nTema=claro\n");
  EXPECT_EQ(GravaIntegraKVN(hoje), QString());
  EXPECT_EQ(Le(), "[Geral]\nTema=claro\n[Quillane]\nIntegraKVN=" + data.toUtf8() + "\n");
}

TEST_F(Quillane, PastaNoLugarDoArquivoNaoEArquivo) {
  QDir().mkpath(arquivo);
  EXPECT_EQ(GravaIntegraKVN(hoje), QString());
  EXPECT_TRUE(QFileInfo(arquivo).isDir());
}

// The product's installer chooses the letter case of its folders and file:
// the file is found and written where it is, and nothing is made beside it.
TEST_F(Quillane, PastasEArquivoEmOutraCaixa) {
  const QString raiz = QFileInfo(QFileInfo(QFileInfo(arquivo).absolutePath()).absolutePath()).absolutePath();
  const QString real = raiz + QStringLiteral("/ORLAVENT/quillane/QUILLANE.INI");
  ASSERT_TRUE(testsupport::Grava(real, "[Quillane]\r\nIntegraKVN=\r\n"));
  EXPECT_EQ(ArquivoQuillane(), real);
  EXPECT_EQ(GravaIntegraKVN(hoje), QString());
  EXPECT_EQ(QDir(raiz).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("ORLAVENT")});
  ASSERT_EQ(testsupport::Le(real), "[Quillane]\r\nIntegraKVN=" + data.toUtf8() + "\r\n");
}

// Wine reads and writes a profile file that starts with a byte-order mark as
// UTF-16 (either order) or UTF-8: the key is set in place, and the file keeps
// its mark, its encoding, its line ends and every other line.
TEST_F(Quillane, ArquivoComMarcaDeCodificacaoMantemACodificacao) {
  // The section on the first line, right behind the mark.
  const QStringList antes{QStringLiteral("[Quillane]"), QStringLiteral("Usuário=joão"),
                          QStringLiteral("IntegraKVN=01/01/2000"), QStringLiteral("Tema=€ escuro ; comentário"),
                          QString(), QStringLiteral("[Outra]"), QStringLiteral("x=1")};
  QStringList depois = antes;
  depois[2] = QStringLiteral("IntegraKVN=") + data;
  for (const Codificacao& c : kCodificacoes) {
    SCOPED_TRACE(c.nome);
    Grava(c.Arquivo(antes));
    EXPECT_EQ(GravaIntegraKVN(hoje), QString());
    EXPECT_EQ(Le(), c.Arquivo(depois));
  }
}

TEST_F(Quillane, ArquivoComMarcaSemSecaoGanhaASecaoNaMesmaCodificacao) {
  const QStringList antes{QStringLiteral("; configuração"), QStringLiteral("[Geral]"), QStringLiteral("Tema=claro")};
  const QStringList depois = antes + QStringList{QStringLiteral("[Quillane]"), QStringLiteral("IntegraKVN=") + data};
  for (const Codificacao& c : kCodificacoes) {
    SCOPED_TRACE(c.nome);
    Grava(c.Arquivo(antes));
    EXPECT_EQ(GravaIntegraKVN(hoje), QString());
    EXPECT_EQ(Le(), c.Arquivo(depois));
  }
}

// A file whose text cannot be UTF-16 although its mark says so is not
// written: any change would damage it.
TEST_F(Quillane, ArquivoUtf16InvalidoFicaComoEstavaEDizPorque) {
  const Codificacao& le = kCodificacoes[0];
  const Codificacao& be = kCodificacoes[1];
  const struct {
    const char* caso;
    QByteArray conteudo;
  } casos[] = {
      {"tamanho ímpar", le.Arquivo({QStringLiteral("[Quillane]"), QStringLiteral("IntegraKVN=")}) + '\n'},
      {"substituto sem par", be.Arquivo({QStringLiteral("[Quillane]")}) + QByteArray("\xD8\x00\x00\n", 4)},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caso);
    Grava(caso.conteudo);
    EXPECT_EQ(GravaIntegraKVN(hoje), QStringLiteral("Não foi possível ler o arquivo ") + arquivo +
                                         QStringLiteral(": o texto não é válido na codificação que a marca do "
                                                        "início indica."));
    EXPECT_EQ(Le(), caso.conteudo);
  }
}

}  // namespace
