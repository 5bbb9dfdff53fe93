/*
 * Drops one key's lines from a section of korvina.ini: the file is read whole, split on newlines,
 * each line checked against the section header last seen, and every other line written back
 * unchanged.
 */
#include "support/ini_edit.h"

#include <QFile>
#include <QList>

namespace testsupport {

bool RemoveKorvinaIniKey(const QString& folder, const QString& section, const QString& key) {
  QFile file(folder + QStringLiteral("korvina.ini"));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = file.readAll().split('\n');
  file.close();
  QByteArray kept;
  QString current;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
      current = text.mid(1, text.size() - 2).trimmed();
    } else if (current.compare(section, Qt::CaseInsensitive) == 0 && !text.startsWith(QLatin1Char(';')) &&
               text.section(QLatin1Char('='), 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0 &&
               text.contains(QLatin1Char('='))) {
      continue;
    }
    kept += line;
    // The newline goes back only between pieces, so a file with or without a final newline keeps
    // that form.
    if (i + 1 < lines.size()) kept += '\n';
  }
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(kept) == kept.size();
}

}  // namespace testsupport
