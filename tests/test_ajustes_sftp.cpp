// The [sftp] settings of korvina.ini: what a missing, empty or odd key means.
#include <gtest/gtest.h>

#include <optional>

#include "VarozI/Ajustes.h"
#include "support/ini_edit.h"
#include "support/service_ini.h"

namespace {

struct Caso {
  const char* nome;
  const char* chave;
  std::optional<QString> valor;  // nullopt: the key is not in the file
  int porta = 8888;
  QString usuario = QStringLiteral("kvnftp");
  QString hosts = QStringLiteral("known_hosts");  // relative to the program folder unless absolute
};

TEST(AjustesSftp, ChavesAusentesOuVaziasTomamOPadrao) {
  const Caso casos[] = {
      {"usuário ausente", "usuario", std::nullopt},
      {"usuário vazio", "usuario", QString()},
      {"usuário dado", "usuario", QStringLiteral("outra"), 8888, QStringLiteral("outra")},
      {"porta ausente", "porta", std::nullopt},
      {"porta vazia", "porta", QString()},
      {"porta sem número", "porta", QStringLiteral("ssh")},
      {"porta zero", "porta", QStringLiteral("0")},
      {"porta grande demais", "porta", QStringLiteral("70000")},
      {"porta dada", "porta", QStringLiteral("2222"), 2222},
      {"hosts ausente", "hosts_conhecidos", std::nullopt},
      {"hosts vazio", "hosts_conhecidos", QString()},
      {"hosts relativo", "hosts_conhecidos", QStringLiteral("ssh/hosts"), 8888, QStringLiteral("kvnftp"),
       QStringLiteral("ssh/hosts")},
      {"hosts absoluto", "hosts_conhecidos", QStringLiteral("/etc/korvina/hosts"), 8888, QStringLiteral("kvnftp"),
       QStringLiteral("/etc/korvina/hosts")},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    testsupport::ProgramFolder pasta;
    ASSERT_TRUE(pasta.IsValid());
    const QString chave = QString::fromLatin1(c.chave);
    if (c.valor) {
      ASSERT_TRUE(testsupport::WriteKorvinaIni(pasta.Path(), {{QStringLiteral("sftp"), chave, *c.valor}}));
    } else {
      ASSERT_TRUE(testsupport::WriteKorvinaIni(pasta.Path(), {}));
      ASSERT_TRUE(testsupport::RemoveKorvinaIniKey(pasta.Path(), QStringLiteral("sftp"), chave));
    }
    const Ajustes a = CarregaAjustes(pasta.Path());
    ASSERT_TRUE(a.carregado) << a.erro.toStdString();
    EXPECT_EQ(a.sftp.porta, c.porta);
    EXPECT_EQ(a.sftp.usuario, c.usuario);
    EXPECT_EQ(a.sftp.hostsConhecidos, c.hosts.startsWith(QLatin1Char('/')) ? c.hosts : pasta.Path() + c.hosts);
    // A key that is not there is still named among the missing ones.
    EXPECT_EQ(a.erro.contains(QStringLiteral("sftp/") + chave), !c.valor) << a.erro.toStdString();
  }
}

TEST(AjustesSftp, SemArquivoDeAjustesOsPadroesValemMesmoAssim) {
  testsupport::ProgramFolder pasta;
  ASSERT_TRUE(pasta.IsValid());
  const Ajustes a = CarregaAjustes(pasta.Path());
  EXPECT_FALSE(a.carregado);
  EXPECT_EQ(a.sftp.porta, 8888);
  EXPECT_EQ(a.sftp.usuario, QStringLiteral("kvnftp"));
  // Never an empty path: the host key check has a file even then.
  EXPECT_EQ(a.sftp.hostsConhecidos, pasta.Path() + QStringLiteral("known_hosts"));
}

}  // namespace
