#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <deque>

#include "VarozI/Comum.h"
#include "VarozI/Log.h"
#include "platform/locale_formats.h"
#include "platform/paths.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString L(const char* utf8) { return QString::fromUtf8(utf8); }

// A program folder of its own for every test, with the log globals as the
// program has them right after start-up.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pasta_.isValid());
    caminhoexe = pasta_.path() + QLatin1Char('/');
    nomeSistema = QStringLiteral("Korvina");
    ultimoLog.clear();
  }
  void TearDown() override {
    caminhoexe.clear();
    nomeSistema.clear();
    ultimoLog.clear();
  }

  // A clock that answers the given moments in turn (the last one repeats).
  static std::function<QDateTime()> Relogio(std::deque<QDateTime> momentos) {
    auto fila = std::make_shared<std::deque<QDateTime>>(std::move(momentos));
    return [fila] {
      const QDateTime m = fila->front();
      if (fila->size() > 1) fila->pop_front();
      return m;
    };
  }
  static QDateTime Momento(int a, int m, int d, int h, int n, int s) {
    return QDateTime(QDate(a, m, d), QTime(h, n, s));
  }
  static QByteArray Le(const QString& arquivo) {
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static QByteArray Linha(const QString& carimbo, const char* resto) {
    return platform::EncodeForLocale(carimbo + L(resto)) + "\r\n";
  }
  QString Logs() const { return caminhoexe + QStringLiteral("Logs"); }

  QTemporaryDir pasta_;
  const QDateTime agora_ = Momento(2024, 1, 31, 14, 5, 9);
};

TEST(NomeProgramaLog, SoLetrasASemAcentoEExeRemovido) {
  const std::pair<const char*, const char*> casos[] = {
      {"korvina.exe", "KORVINA"},     {"KORVINA.EXE", "KORVINA"}, {"Korvina.Exe", "KORVINA"},
      {"Korvina.exe.exe", "KORVINA"}, {"korvina", "KORVINA"},     {"a.exe.txt", "A.TXT"},
      {"ação.exe", "AçãO"},           {".E.EXEXE", ".EXE"},       {"test_log", "TEST_LOG"},
  };
  for (const auto& [exe, nome] : casos) EXPECT_EQ(NomeProgramaLog(L(exe)), L(nome)) << exe;
}

TEST_F(LogTest, ArquivoDoDiaComONomeDoExecutavel) {
  EXPECT_EQ(ArquivoLog(QDate(2024, 1, 31)), caminhoexe + QStringLiteral("Logs/20240131-") +
                                                NomeProgramaLog(platform::ExecutableName()) + QStringLiteral(".log"));
  EXPECT_TRUE(ArquivoLog(QDate(2024, 1, 31)).endsWith(QStringLiteral("/Logs/20240131-TEST_LOG.log")));
}

TEST(NomeTipoLog, NomesDosValores) {
  EXPECT_EQ(NomeTipoLog(lgOperacao), QStringLiteral("lgOperacao"));
  EXPECT_EQ(NomeTipoLog(lgInfo), QStringLiteral("lgInfo"));
  EXPECT_EQ(NomeTipoLog(lgErro), QStringLiteral("lgErro"));
  EXPECT_EQ(NomeTipoLog(lgSQL), QStringLiteral("lgSQL"));
}

TEST(CarimboLog, DiaMesAnoHoraComOsSeparadoresDoLocal) {
  const QString sd = platform::DateSeparator(), st = platform::TimeSeparator();
  EXPECT_EQ(CarimboLog(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9))),
            QStringLiteral("31") + sd + QStringLiteral("01") + sd + QStringLiteral("2024-14") + st +
                QStringLiteral("05") + st + QStringLiteral("09"));
  EXPECT_EQ(CarimboLog(QDateTime(QDate(987, 12, 1), QTime(0, 0, 0))).left(10),
            QStringLiteral("01") + sd + QStringLiteral("12") + sd + QStringLiteral("0987"));
}

TEST_F(LogTest, PrimeiraLinhaCriaPastaEArquivoComLogStart) {
  ASSERT_FALSE(QFileInfo::exists(Logs()));
  GravaLogEm(Relogio({agora_}), lgInfo, QStringLiteral("Korvina"), QStringLiteral("Sistema iniciado."), true);
  GravaLogEm(Relogio({agora_}), lgErro, QStringLiteral("Erro db"), QStringLiteral("<b>falhou</b> | de novo"), true);

  const QString carimbo = CarimboLog(agora_);
  if (platform::DateSeparator() == QStringLiteral("/") && platform::TimeSeparator() == QStringLiteral(":")) {
    EXPECT_EQ(carimbo, QStringLiteral("31/01/2024-14:05:09"));
  }
  EXPECT_EQ(Le(ArquivoLog(agora_.date())),
            "Log start\r\n" + Linha(carimbo, "|Korvina|lgInfo|Korvina|Sistema iniciado.") +
                Linha(carimbo, "|Korvina|lgErro|Erro db|falhou | de novo"));
  EXPECT_EQ(ultimoLog, QStringLiteral("<b>falhou</b> | de novo"));
}

TEST_F(LogTest, PastaLogsExistenteEUsada) {
  ASSERT_TRUE(QDir().mkdir(Logs()));
  GravaLogEm(Relogio({agora_}), lgInfo, QStringLiteral("Korvina"), QStringLiteral("x"), true);
  EXPECT_EQ(Le(ArquivoLog(agora_.date())), "Log start\r\n" + Linha(CarimboLog(agora_), "|Korvina|lgInfo|Korvina|x"));
}

TEST_F(LogTest, RepeticaoSoComForcar) {
  const auto relogio = Relogio({agora_});
  GravaLogEm(relogio, lgInfo, QStringLiteral("Korvina"), QString(), false);  // equals the empty ultimoLog
  EXPECT_FALSE(QFileInfo::exists(Logs()));

  GravaLogEm(relogio, lgInfo, QStringLiteral("Korvina"), QStringLiteral("a"), false);
  GravaLogEm(relogio, lgErro, QStringLiteral("Outro"), QStringLiteral("a"), false);  // kind and title do not count
  GravaLogEm(relogio, lgInfo, QStringLiteral("Korvina"), QStringLiteral("A"), false);
  GravaLogEm(relogio, lgInfo, QStringLiteral("Korvina"), QStringLiteral("A"), true);
  const QString c = CarimboLog(agora_);
  EXPECT_EQ(Le(ArquivoLog(agora_.date())), "Log start\r\n" + Linha(c, "|Korvina|lgInfo|Korvina|a") +
                                               Linha(c, "|Korvina|lgInfo|Korvina|A") +
                                               Linha(c, "|Korvina|lgInfo|Korvina|A"));
}

TEST_F(LogTest, TextoVazioTerminaNoQuartoSeparador) {
  GravaLogEm(Relogio({agora_}), lgInfo, QStringLiteral("Korvina"), QString(), true);
  const QByteArray conteudo = Le(ArquivoLog(agora_.date()));
  EXPECT_TRUE(conteudo.endsWith("|Korvina|lgInfo|Korvina|\r\n")) << conteudo.constData();
}

TEST_F(LogTest, SemPastaDoProgramaNadaEEscrito) {
  const QString pasta = caminhoexe;
  caminhoexe.clear();
  GravaLog(lgInfo, QStringLiteral("Korvina"), QStringLiteral("antes"), true);
  EXPECT_TRUE(ultimoLog.isEmpty());
  EXPECT_TRUE(QDir(pasta).isEmpty());
}

TEST_F(LogTest, PastaLogsImpossivelPerdeALinhaMasGuardaOTexto) {
  // The program folder itself is missing: Logs is created one level only.
  caminhoexe = pasta_.path() + QStringLiteral("/nao/existe/");
  GravaLogEm(Relogio({agora_}), lgInfo, QStringLiteral("Korvina"), QStringLiteral("perdida"), true);
  EXPECT_FALSE(QFileInfo::exists(Logs()));
  EXPECT_EQ(ultimoLog, QStringLiteral("perdida"));
}

TEST_F(LogTest, NovoDiaNovoArquivo) {
  const QDateTime ontem = Momento(2024, 1, 31, 23, 59, 58);
  const QDateTime hoje = Momento(2024, 2, 1, 0, 0, 1);
  GravaLogEm(Relogio({ontem}), lgInfo, QStringLiteral("Korvina"), QStringLiteral("um"), true);
  GravaLogEm(Relogio({hoje}), lgInfo, QStringLiteral("Korvina"), QStringLiteral("dois"), true);
  EXPECT_EQ(Le(ArquivoLog(ontem.date())), "Log start\r\n" + Linha(CarimboLog(ontem), "|Korvina|lgInfo|Korvina|um"));
  EXPECT_EQ(Le(ArquivoLog(hoje.date())), "Log start\r\n" + Linha(CarimboLog(hoje), "|Korvina|lgInfo|Korvina|dois"));
}

TEST_F(LogTest, RelogioLidoDuasVezesNaVirada) {
  // The file is chosen by the first reading, the time stamp by the second.
  const QDateTime antes = Momento(2024, 1, 31, 23, 59, 59);
  const QDateTime depois = Momento(2024, 2, 1, 0, 0, 0);
  GravaLogEm(Relogio({antes, depois}), lgInfo, QStringLiteral("Korvina"), QStringLiteral("virada"), true);
  EXPECT_EQ(Le(ArquivoLog(antes.date())),
            "Log start\r\n" + Linha(CarimboLog(depois), "|Korvina|lgInfo|Korvina|virada"));
  EXPECT_FALSE(QFileInfo::exists(ArquivoLog(depois.date())));
}

TEST_F(LogTest, GravaLogUsaORelogioDoSistema) {
  const QDate dia = QDate::currentDate();
  GravaLog(lgInfo, QStringLiteral("Korvina"), QStringLiteral("agora"), true);
  // Around midnight the line may land in the next day's file.
  const QByteArray conteudo = Le(ArquivoLog(dia)) + Le(ArquivoLog(dia.addDays(1)));
  EXPECT_TRUE(conteudo.startsWith("Log start\r\n"));
  EXPECT_TRUE(conteudo.endsWith("|Korvina|lgInfo|Korvina|agora\r\n"));
}

// Whatever a text holds, it makes one line of the file: control characters
// become spaces. GravaLog takes the tags out; GravaLogTexto keeps the text
// as it is, markup-like parts and entities included.
TEST_F(LogTest, TextoFicaNumaLinhaEOTextoPuroComoE) {
  struct Caso {
    bool puro;
    QString texto;
    const char* escrito;
  };
  const Caso casos[] = {
      {false, L("Linha1\r\nLinha2"), "Linha1  Linha2"},
      {false, L("a\tb\vc\x7f" "d\x1b[2Je"), "a b c d [2Je"},
      {false, L("<b>nome</b>\nfim"), "nome fim"},
      {false, L("sep\u2028ara\u2029do\u0085!"), "sep ara do !"},
      {true, L("Estratégia: <img src=\"&#47;dev&#47;zero\"> (1/1)"), "Estratégia: <img src=\"&#47;dev&#47;zero\"> (1/1)"},
      {true, L("Alta & Baixa e Alta &amp; Baixa"), "Alta & Baixa e Alta &amp; Baixa"},
      {true, L("<b>x</b>\r\ny"), "<b>x</b>  y"},
  };
  QByteArray esperado = "Log start\r\n";
  for (const Caso& c : casos) {
    if (c.puro)
      GravaLogTextoEm(Relogio({agora_}), lgInfo, QStringLiteral("Korvina"), c.texto, true);
    else
      GravaLogEm(Relogio({agora_}), lgInfo, QStringLiteral("Korvina"), c.texto, true);
    EXPECT_EQ(ultimoLog, c.texto);
    esperado += platform::EncodeForLocale(CarimboLog(agora_) + L("|Korvina|lgInfo|Korvina|") + L(c.escrito)) + "\r\n";
  }
  EXPECT_EQ(Le(ArquivoLog(agora_.date())), esperado);
}

TEST(Encurta, CortadoComReticencias) {
  const QString emoji = L("😀");
  const QString mega(1 << 20, QLatin1Char('n'));
  const std::tuple<QString, qsizetype, QString> casos[] = {
      {QString(), 5, QString()},
      {L("Alta & Baixa"), 12, L("Alta & Baixa")},
      {L("Alta & Baixa"), 4, L("Alta…")},
      {L("ab") + emoji, 3, L("ab…")},  // a surrogate pair is never split
      {L("ab") + emoji, 4, L("ab") + emoji},
      {mega, 255, QString(255, QLatin1Char('n')) + L("…")},
  };
  for (const auto& [texto, maximo, esperado] : casos)
    EXPECT_EQ(Encurta(texto, maximo), esperado) << texto.left(20).toStdString();
}

TEST(TiraTags, TabelaDeCasos) {
  const std::pair<const char*, const char*> casos[] = {
      {"", ""},
      {"sem marcas", "sem marcas"},
      {"<b>x</b>", "x"},
      {"a > b <i>c</i>", "a > b c"},
      {"<<a>b", "b"},
      {"<font color=red>Erro</font>: <u>falha</u>", "Erro: falha"},
      {"1 < 2", "1 < 2"},        // nothing closes the '<': the rest stays
      {"<b>x</b> e <", "x e <"},
      {"x<", "x<"},
      {"<>", ""},
      {"a>b", "a>b"},
  };
  for (const auto& [texto, esperado] : casos) EXPECT_EQ(TiraTags(L(texto)), L(esperado)) << texto;
}

TEST(FormatosDoLocal, PrimeiroSeparadorDoFormato) {
  const std::tuple<const char*, const char*, const char*> casos[] = {
      {"%d/%m/%Y", "?", "/"}, {"%m/%d/%y", "?", "/"}, {"%d.%m.%Y", "?", "."},  {"%Y-%m-%d", "?", "-"},
      {"%-d.%-m.%Y", "?", "."}, {"%Ey", "?", "?"},    {"%H:%M:%S", "?", ":"},  {"%r", ":", ":"},
      {"%D", "/", "/"},         {"", ".", "."},       {"%H.%M", "?", "."},
  };
  for (const auto& [formato, padrao, esperado] : casos)
    EXPECT_EQ(platform::SeparatorOfFormat(formato, L(padrao)), L(esperado)) << formato;
  EXPECT_EQ(platform::DateSeparator().size(), 1);
  EXPECT_EQ(platform::TimeSeparator().size(), 1);
}

TEST(FormatosDoLocal, CodificacaoDoConjuntoDeCaracteres) {
  const QString texto = L("ação € 😀");
  EXPECT_EQ(platform::EncodeForCharset(texto, "UTF-8"), texto.toUtf8());
  EXPECT_EQ(platform::EncodeForCharset(texto, "ANSI_X3.4-1968"), texto.toUtf8());
  EXPECT_EQ(platform::EncodeForCharset(texto, "ISO-8859-1"), QByteArray("a\xE7\xE3o ? ?"));
  EXPECT_EQ(platform::EncodeForCharset(texto, "CP1252"), QByteArray("a\xE7\xE3o \x80 ?"));
  EXPECT_EQ(platform::EncodeForCharset(QString(), "ISO-8859-1"), QByteArray());
}

}  // namespace
