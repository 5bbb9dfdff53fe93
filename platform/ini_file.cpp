/*
 * Holds an INI file as a list of lines, each keeping its own ending, so untouched lines come back
 * byte for byte. Parse strips an optional encoding mark and splits the bytes into lines. Value and
 * SetValue scan those lines for a section and a key, matched without regard to case. Text joins
 * the lines again and restores the mark, re-encoding UTF-16 files. Save writes Text through
 * QSaveFile. A UTF-16 file that does not round-trip is kept as raw bytes and refuses edits and
 * saves.
 */
#include "platform/ini_file.h"

#include <QByteArrayView>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace platform {
namespace {

QByteArray Trimmed(const QByteArray& s) { return s.trimmed(); }

// "[name]" -> name; empty optional for any other line.
std::optional<QByteArray> SectionName(const QByteArray& line) {
  const QByteArray t = Trimmed(line);
  // A line such as "[a] ; x" does not end with ']', so it is not a section. "[]" gives an empty
  // name.
  if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']')) return Trimmed(t.mid(1, t.size() - 2));
  return std::nullopt;
}

bool IsComment(const QByteArray& t) { return t.startsWith(';') || t.startsWith('#'); }

// "key = value" -> key; empty optional for lines that hold no key.
std::optional<QByteArray> KeyName(const QByteArray& line) {
  const QByteArray t = Trimmed(line);
  if (t.isEmpty() || IsComment(t)) return std::nullopt;
  const int eq = t.indexOf('=');
  // Rejects lines with no '=' and lines that start with '=', so an empty key is never returned.
  if (eq <= 0) return std::nullopt;
  return Trimmed(t.left(eq));
}

bool SameName(const QByteArray& a, const QString& b) {
  return QString::fromUtf8(a).compare(b, Qt::CaseInsensitive) == 0;
}

constexpr QByteArrayView kUtf8Mark("\xEF\xBB\xBF", 3);
constexpr QByteArrayView kUtf16LeMark("\xFF\xFE", 2);
constexpr QByteArrayView kUtf16BeMark("\xFE\xFF", 2);

}  // namespace

bool IniFile::Load(const QString& path) {
  QFile f(path);
  // A missing file loads as empty and counts as success, so a later Save creates it.
  if (!f.exists()) {
    Parse({});
    return true;
  }
  if (!f.open(QIODevice::ReadOnly)) return false;
  return Parse(f.readAll());
}

bool IniFile::Parse(const QByteArray& file) {
  // Every field is reset, so nothing from an earlier Parse survives. CRLF is the default ending
  // for added lines.
  lines_.clear();
  newline_ = "\r\n";
  mark_ = Mark::None;
  undecodable_ = false;
  undecoded_.clear();
  if (file.startsWith(kUtf8Mark)) {
    // Kept as bytes behind the mark, like a file without one.
    mark_ = Mark::Utf8;
    SplitLines(file.mid(kUtf8Mark.size()));
    return true;
  }
  if (!file.startsWith(kUtf16LeMark) && !file.startsWith(kUtf16BeMark)) {
    SplitLines(file);
    return true;
  }
  mark_ = file.startsWith(kUtf16LeMark) ? Mark::Utf16Le : Mark::Utf16Be;
  const QByteArray body = file.mid(2);
  // An odd byte count cannot be whole UTF-16 units.
  bool ok = body.size() % 2 == 0;
  if (ok) {
    // A second mark right behind the first is text of the file.
    QStringDecoder decoder(mark_ == Mark::Utf16Le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(body);
    ok = !decoder.hasError();
    if (ok) SplitLines(text.toUtf8());
  }
  // Only a file that comes back byte for byte is safe to write back.
  if (ok && Text() == file) return true;
  lines_.clear();
  newline_ = "\r\n";
  mark_ = Mark::None;
  undecodable_ = true;
  undecoded_ = file;
  return false;
}

void IniFile::SplitLines(const QByteArray& text) {
  qsizetype start = 0;
  bool sawLf = false, sawCrLf = false;
  while (start < text.size()) {
    qsizetype lf = text.indexOf('\n', start);
    Line line;
    if (lf < 0) {
      // A last line with no newline gets an empty end, so Text writes none back.
      line.text = text.mid(start);
      start = text.size();
    } else {
      qsizetype endText = lf;
      // The check endText > start keeps an empty line from looking back at the previous line's
      // byte.
      if (endText > start && text[endText - 1] == '\r') {
        --endText;
        line.end = "\r\n";
        sawCrLf = true;
      } else {
        line.end = "\n";
        sawLf = true;
      }
      line.text = text.mid(start, endText - start);
      start = lf + 1;
    }
    lines_.append(line);
  }
  // Added lines use LF only when every ending in the file was LF. A mixed file, or one with no
  // line ending at all, keeps CRLF.
  if (sawLf && !sawCrLf) newline_ = "\n";
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const {
  bool inSection = false;
  for (const Line& line : lines_) {
    if (auto name = SectionName(line.text)) {
      // Duplicate sections are all searched, and the first matching key in file order wins.
      inSection = SameName(*name, section);
      continue;
    }
    if (!inSection) continue;
    auto k = KeyName(line.text);
    if (!k || !SameName(*k, key)) continue;
    // The value starts after the first '=', so any later '=' stays part of the value.
    QByteArray value = line.text.mid(line.text.indexOf('=') + 1);
    // A ';' that follows a blank starts a comment.
    for (qsizetype i = 0; i < value.size(); ++i) {
      // For example, "a ;b" gives "a", but "a;b" stays whole.
      if (value[i] == ';' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) {
        value.truncate(i);
        break;
      }
    }
    return QString::fromUtf8(Trimmed(value));
  }
  return std::nullopt;
}

void IniFile::SetValue(const QString& section, const QString& key, const QString& value) {
  // An undecodable file takes no edits, so Text still returns its original bytes.
  if (undecodable_) return;
  const QByteArray newLine = key.toUtf8() + '=' + value.toUtf8();
  qsizetype sectionLine = -1;
  qsizetype lastInSection = -1;  // last non-blank line that belongs to the section
  bool inSection = false;
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    if (auto name = SectionName(lines_[i].text)) {
      // Only the first section with that name is edited. A later duplicate is never touched.
      if (inSection) break;
      inSection = SameName(*name, section);
      if (inSection) {
        sectionLine = i;
        lastInSection = i;
      }
      continue;
    }
    if (!inSection) continue;
    // Blank lines are not counted, so a new key goes right after the section's last content, ahead
    // of the blank lines before the next section.
    if (!Trimmed(lines_[i].text).isEmpty()) lastInSection = i;
    if (auto k = KeyName(lines_[i].text); k && SameName(*k, key)) {
      lines_[i].text = newLine;
      return;
    }
  }
  if (sectionLine < 0) {
    // Without this, the new header would be joined onto the unterminated last line.
    if (!lines_.isEmpty() && lines_.last().end.isEmpty()) lines_.last().end = newline_;
    lines_.append({'[' + section.toUtf8() + ']', newline_});
    lines_.append({newLine, newline_});
    return;
  }
  if (lines_[lastInSection].end.isEmpty()) lines_[lastInSection].end = newline_;
  lines_.insert(lastInSection + 1, {newLine, newline_});
}

QByteArray IniFile::Text() const {
  if (undecodable_) return undecoded_;
  QByteArray out;
  for (const Line& line : lines_) out += line.text + line.end;
  switch (mark_) {
    case Mark::None:
      return out;
    case Mark::Utf8:
      return kUtf8Mark.toByteArray() + out;
    case Mark::Utf16Le:
    case Mark::Utf16Be: {
      QStringEncoder encoder(mark_ == Mark::Utf16Le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
      // This undoes the UTF-8 conversion that Parse applied to UTF-16 text.
      const QByteArray encoded = encoder(QString::fromUtf8(out));
      return (mark_ == Mark::Utf16Le ? kUtf16LeMark : kUtf16BeMark).toByteArray() + encoded;
    }
  }
  return out;
}

bool IniFile::Save(const QString& path) const {
  if (undecodable_) return false;
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(Text());
  // The target changes only if commit succeeds, so a failed write leaves the old file in place.
  return f.commit();
}

}  // namespace platform
