// The settings file holds the service's and the file server's passwords:
// wherever the build and the installation put it, only its owner may read it.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr QFileDevice::Permissions kSoDono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QFileDevice::Permissions Permissoes(const QString& arquivo) {
  // ReadUser/WriteUser mirror the owner's bits for the running user: keep
  // only the owner, group and other bits.
  const QFileDevice::Permissions todas = QFileInfo(arquivo).permissions();
  return todas & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

TEST(Permissoes, AjustesBesideTheBuiltProgramAreTheOwnersAlone) {
  const QString ini = QFileInfo(QStringLiteral(KORVINA_EXE)).absolutePath() + QStringLiteral("/korvina.ini");
  ASSERT_TRUE(QFileInfo::exists(ini));
  EXPECT_EQ(Permissoes(ini), kSoDono);
}

TEST(Permissoes, AjustesInstalledAreTheOwnersAlone) {
  QTemporaryDir prefixo;
  ASSERT_TRUE(prefixo.isValid());
  QProcess cmake;
  cmake.start(QStringLiteral(KORVINA_CMAKE),
              {QStringLiteral("--install"), QStringLiteral(KORVINA_BINARY_DIR), QStringLiteral("--prefix"),
               prefixo.path()});
  ASSERT_TRUE(cmake.waitForFinished(120000));
  ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAllStandardError().toStdString();
  const QString ini = prefixo.path() + QStringLiteral("/lib/korvina/korvina.ini");
  ASSERT_TRUE(QFileInfo::exists(ini));
  EXPECT_EQ(Permissoes(ini), kSoDono);
}

}  // namespace
