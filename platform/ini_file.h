#pragma once
// An INI file in the Windows profile format, kept line by line so that a
// write changes only the one key it names and leaves every other line,
// comment and line ending exactly as it was. A file that starts with a
// byte-order mark (UTF-8, UTF-16LE or UTF-16BE) is read as text in that
// encoding and written back in it, behind the same mark; any other file is
// taken byte for byte.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace platform {

class IniFile {
 public:
  // Reads the file; a missing file reads as empty. Answers false when the
  // file exists but cannot be read, or cannot be decoded (Undecodable()).
  bool Load(const QString& path);
  // Parses a file's bytes already in memory (UTF-8 when there is no mark).
  // Answers false when they start with a UTF-16 mark but the text behind it
  // does not decode and encode back to the very same bytes (odd length, a
  // lone surrogate): such a file is then kept as it is, reads no values,
  // takes no new ones, and is not saved.
  bool Parse(const QByteArray& text);
  // The latest Parse (or Load) met a file it could not decode.
  bool Undecodable() const { return undecodable_; }

  // Value of a key, without surrounding blanks and without a trailing
  // "; comment" (a ';' after a blank). Sections and keys ignore letter case.
  std::optional<QString> Value(const QString& section, const QString& key) const;

  // Sets a key: replaces its value in place, or adds it at the end of its
  // section, or adds the section at the end of the file. Does nothing to an
  // undecodable file.
  void SetValue(const QString& section, const QString& key, const QString& value);

  // The whole file: its mark, then the lines in the file's encoding.
  QByteArray Text() const;
  // Writes the whole text back; false when the file cannot be written or
  // was undecodable.
  bool Save(const QString& path) const;

 private:
  struct Line {
    QByteArray text;  // without the line end
    QByteArray end;   // "\r\n", "\n" or empty for a last line without one
  };
  // The file's byte-order mark, which tells its encoding. The lines are held
  // in UTF-8 (as bytes, for a file without a mark).
  enum class Mark { None, Utf8, Utf16Le, Utf16Be };

  void SplitLines(const QByteArray& text);

  QList<Line> lines_;
  QByteArray newline_ = "\r\n";
  Mark mark_ = Mark::None;
  bool undecodable_ = false;
  QByteArray undecoded_;  // an undecodable file's bytes, kept as they are
};

}  // namespace platform
