/*
 * Registers font files with the application's font database, then maps the kSegoeUi family onto
 * whichever families from SegoeUiStandIns() are installed, but only when kSegoeUi itself is
 * missing. LoadFonts runs these steps in that order, so a family registered from the files already
 * counts as installed when the substitutes are chosen.
 */
#include "platform/fonts.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>

namespace platform {

namespace {

const QString kSegoeUi = QStringLiteral("Segoe UI");

// The match ignores letter case, so a family listed under different capitals still counts as
// installed.
bool Installed(const QString& family) { return QFontDatabase::families().contains(family, Qt::CaseInsensitive); }

}  // namespace

QStringList WineTahomaFiles() {
  return {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"), QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf")};
}

QStringList SegoeUiStandIns() { return {QStringLiteral("Lato"), QStringLiteral("Tahoma")}; }

QStringList LoadFonts(const QStringList& files) {
  QStringList added;
  for (const QString& file : files) {
    if (!QFileInfo(file).isFile()) continue;
    const int id = QFontDatabase::addApplicationFont(file);
    if (id < 0) continue;
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
      if (!added.contains(family)) added << family;
    }
  }
  if (!Installed(kSegoeUi)) {
    QStringList standIns;
    for (const QString& family : SegoeUiStandIns()) {
      if (Installed(family)) standIns << family;
    }
    // Clearing first makes a second call replace the substitution rather than extend it. With no
    // substitute installed, the family is left with none.
    QFont::removeSubstitutions(kSegoeUi);
    if (!standIns.isEmpty()) QFont::insertSubstitutions(kSegoeUi, standIns);
  }
  return added;
}

}  // namespace platform
