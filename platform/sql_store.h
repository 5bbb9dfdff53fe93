#pragma once
// An SQLite database file: one connection, statements with bound
// parameters, rows by column name. Failures come back as SQLite's own error
// text; nothing here throws.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

struct sqlite3;

namespace platform {

struct SqlResult {
  QString error;             // empty when the statement ran
  int changes = 0;           // rows changed by an INSERT, UPDATE or DELETE
  QList<QVariantMap> rows;   // rows of a statement that yields them

  bool ok() const { return error.isEmpty(); }
};

// A column of a row read as an integer: NULL reads 0, an integer or a text
// holding one reads its value. Empty optional (and erro filled) when the row
// has no such column or its value is no integer.
std::optional<int> IntColumn(const QVariantMap& row, const QString& column, QString* erro = nullptr);

class SqlDatabase {
 public:
  SqlDatabase();
  ~SqlDatabase();
  SqlDatabase(SqlDatabase&&) noexcept;
  SqlDatabase& operator=(SqlDatabase&&) noexcept;
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  // Opens the file for reading and writing, creating it when missing (its
  // folder must exist). tempFolder, when given, receives SQLite's temporary
  // files; SQLite keeps that folder for the whole process, so the latest
  // Open's folder is the one in force. busyTimeoutMs: how long a statement
  // waits for a lock held by another connection. Answers the error text, or
  // an empty text when the database is open.
  QString Open(const QString& path, const QString& tempFolder = {}, int busyTimeoutMs = 3000);
  bool IsOpen() const;
  void Close();

  // Runs one statement with its '?' parameters bound in order (null, bool,
  // integers, floating point, text, bytes).
  SqlResult Execute(const QString& sql, const QVariantList& params = {});

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace platform
