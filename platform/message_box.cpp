/*
 * Routes an error message: an installed hook takes it first, else a headless platform prints it to
 * standard error, else a modal critical box over the active window shows it.
 */
#include "platform/message_box.h"

#include <cstdio>

#include "platform/smooth_dialog.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {
namespace {
// Function-local static: built on first use, whatever order statics start in.
std::function<void(const QString&, const QString&)>& Hook() {
  static std::function<void(const QString&, const QString&)> hook;
  return hook;
}
}  // namespace

void ShowErrorBox(const QString& title, const QString& text) {
  if (Hook()) {
    Hook()(title, text);
    return;
  }
  if (HeadlessPlatform()) {
    // Nobody could answer it: say it on the standard error instead.
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
    return;
  }
  QMessageBox::critical(QApplication::activeWindow(), title, text, QMessageBox::Ok);
}

void SetErrorBoxHook(std::function<void(const QString&, const QString&)> hook) { Hook() = std::move(hook); }

}  // namespace platform
