/*
 * Hands the target to the opener set through SetDesktopOpener when there is one; otherwise a path
 * that exists becomes an absolute file URL, anything else a URL guessed from user input, and the
 * desktop is asked to open it.
 */
#include "platform/shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace platform {
namespace {
std::function<bool(const QString&)>& Opener() {
  static std::function<bool(const QString&)> opener;
  return opener;
}
}  // namespace

bool OpenWithDesktop(const QString& target) {
  if (Opener()) return Opener()(target);
  const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath())
                                             : QUrl::fromUserInput(target);
  return QDesktopServices::openUrl(url);
}

void SetDesktopOpener(std::function<bool(const QString&)> opener) { Opener() = std::move(opener); }

bool StartProgram(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

}  // namespace platform
