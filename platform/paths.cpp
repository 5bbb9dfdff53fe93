/*
 * Derives machine paths from /proc/self/exe, the environment and the password database;
 * ExecutableFolder answers a test override when one is set, and the other folders drop trailing
 * slashes.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace platform {

QString ExecutablePath() {
  // canonicalFilePath follows the link and answers empty when it cannot.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

namespace {
QString& FolderOverride() {
  static QString folder;
  return folder;
}
}  // namespace

void OverrideExecutableFolder(const QString& folder) { FolderOverride() = folder; }

QString ExecutableFolder() {
  if (!FolderOverride().isEmpty()) return FolderOverride();
  QString pasta = QFileInfo(ExecutablePath()).absolutePath();
  if (!pasta.endsWith(QLatin1Char('/'))) pasta += QLatin1Char('/');
  return pasta;
}

QString ExecutableName() { return QFileInfo(ExecutablePath()).fileName(); }

static QString UserName() {
  QString nome = qEnvironmentVariable("USER");
  if (nome.isEmpty()) {
    // When USER is unset or empty, the password entry of the real user id names the user.
    if (const passwd* pw = getpwuid(getuid())) nome = QString::fromLocal8Bit(pw->pw_name);
  }
  return nome;
}

QString AppDataFolder() {
  QString appdata = qEnvironmentVariable("APPDATA");
  if (!appdata.isEmpty()) {
    while (appdata.size() > 1 && appdata.endsWith(QLatin1Char('/'))) appdata.chop(1);
    return appdata;
  }
  QString prefixo = qEnvironmentVariable("WINEPREFIX");
  if (prefixo.isEmpty()) {
    const QString casa = QDir::homePath();
    // Without a home folder there is no default prefix to build from.
    if (casa.isEmpty()) return {};
    prefixo = casa + QStringLiteral("/.wine");
  }
  const QString usuario = UserName();
  if (usuario.isEmpty()) return {};
  while (prefixo.size() > 1 && prefixo.endsWith(QLatin1Char('/'))) prefixo.chop(1);
  // For example WINEPREFIX '/opt/w/' and user 'u' give '/opt/w/drive_c/users/u/AppData/Roaming'.
  return prefixo + QStringLiteral("/drive_c/users/") + usuario + QStringLiteral("/AppData/Roaming");
}

QString TempFolder() {
  QString tmp = qEnvironmentVariable("TMPDIR");
  if (tmp.isEmpty()) tmp = QStringLiteral("/tmp");
  while (tmp.size() > 1 && tmp.endsWith(QLatin1Char('/'))) tmp.chop(1);
  return tmp;
}

}  // namespace platform
