// INI files: setting one key must change only that key's line (or add it,
// with its section when missing), keep every other line in order, keep the
// file's byte-order mark and encoding, and read back the value just set. A
// file that cannot be decoded must stay exactly as it was.
#include <QByteArray>
#include <QList>
#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ini_file.h"

namespace {

// The texts of the lines, without their ends and without trailing '\r's: a
// last line "x\r" that has no '\n' reads as "x" once a line end is added
// behind it, and that is not a change of its text.
QList<QByteArray> Lines(const QByteArray& text) {
  QList<QByteArray> lines;
  qsizetype start = 0;
  while (start < text.size()) {
    const qsizetype lf = text.indexOf('\n', start);
    if (lf < 0) {
      qsizetype end = text.size();
      while (end > start && text[end - 1] == '\r') --end;
      lines.append(text.mid(start, end - start));
      break;
    }
    qsizetype end = lf;
    while (end > start && text[end - 1] == '\r') --end;
    lines.append(text.mid(start, end - start));
    start = lf + 1;
  }
  return lines;
}

// The byte-order mark a file starts with ("" for none).
QByteArray Mark(const QByteArray& file) {
  for (const QByteArray mark : {QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE"), QByteArray("\xFE\xFF")}) {
    if (file.startsWith(mark)) return mark;
  }
  return {};
}

// The text behind the mark, as UTF-8 (bytes as they are without a mark or
// behind a UTF-8 one).
QByteArray Decoded(const QByteArray& file, const QByteArray& mark) {
  const QByteArray body = file.mid(mark.size());
  if (mark.size() != 2) return body;
  QStringDecoder decoder(mark == "\xFF\xFE" ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                         QStringConverter::Flag::ConvertInitialBom);
  const QString text = decoder(body);
  return text.toUtf8();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString section = QStringLiteral("Quillane");
  const QString key = QStringLiteral("IntegraKVN");
  const QString value = QStringLiteral("01/02/2026");
  const QByteArray keyLine = "IntegraKVN=01/02/2026";

  platform::IniFile ini;
  const bool decoded = ini.Parse(input);
  if (ini.Text() != input) std::abort();  // parsing alone changes nothing
  const QByteArray mark = Mark(input);
  if (!decoded) {
    // Only a UTF-16 text can fail to decode; it then takes no key.
    if (mark.size() != 2 || !ini.Undecodable()) std::abort();
    ini.SetValue(section, key, value);
    if (ini.Text() != input || ini.Value(section, key)) std::abort();
    return 0;
  }
  ini.SetValue(section, key, value);
  if (!ini.Text().startsWith(mark)) std::abort();

  const QList<QByteArray> before = Lines(Decoded(input, mark));
  const QList<QByteArray> after = Lines(Decoded(ini.Text(), mark));
  if (after.size() == before.size()) {
    // The key's line was rewritten in place; every other line is as it was.
    int changed = 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
      if (before[i] == after[i]) continue;
      if (after[i] != keyLine || ++changed > 1) std::abort();
    }
  } else {
    // One line added to the section, or the section and its line at the end.
    const qsizetype added = after.size() - before.size();
    if (added != 1 && added != 2) std::abort();
    qsizetype k = 0;
    while (k < before.size() && before[k] == after[k]) ++k;
    // The first difference can be the inserted line itself, or (when the
    // inserted text equals the next original one) come later: look for a
    // split that fits.
    bool fits = false;
    for (qsizetype at = 0; at <= k && !fits; ++at) {
      if (after[at + added - 1] != keyLine) continue;
      if (added == 2 && (at != before.size() || after[at].trimmed() != "[Quillane]")) continue;
      bool same = true;
      for (qsizetype i = at; i < before.size() && same; ++i) same = before[i] == after[i + added];
      fits = same;
    }
    if (!fits) std::abort();
  }

  if (ini.Value(section, key) != value) std::abort();
  return 0;
}
