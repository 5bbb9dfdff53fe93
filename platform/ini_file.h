#pragma once
// An INI file in the Windows profile format, kept line by line so that a
// write changes only the one key it names and leaves every other line,
// comment and line ending exactly as it was.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace platform {

class IniFile {
 public:
  // Reads the file; a missing file reads as empty. Answers false when the
  // file exists but cannot be read.
  bool Load(const QString& path);
  // Parses text already in memory (UTF-8).
  void Parse(const QByteArray& text);

  // Value of a key, without surrounding blanks and without a trailing
  // "; comment" (a ';' after a blank). Sections and keys ignore letter case.
  std::optional<QString> Value(const QString& section, const QString& key) const;

  // Sets a key: replaces its value in place, or adds it at the end of its
  // section, or adds the section at the end of the file.
  void SetValue(const QString& section, const QString& key, const QString& value);

  QByteArray Text() const;
  // Writes the whole text back; false when the file cannot be written.
  bool Save(const QString& path) const;

 private:
  struct Line {
    QByteArray text;  // without the line end
    QByteArray end;   // "\r\n", "\n" or empty for a last line without one
  };
  QList<Line> lines_;
  QByteArray newline_ = "\r\n";
};

}  // namespace platform
