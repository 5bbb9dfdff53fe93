/*
 * Wraps one SQLite connection. Open optionally sets the process-wide temporary folder, opens or
 * creates the file, turns on extended result codes and the busy timeout and sends temporary
 * storage to files. Execute prepares exactly one statement, checks the parameter count, binds each
 * parameter by its QVariant type, steps through the result collecting rows into maps keyed by
 * column name, and counts changes from SQLite's running total. IntColumn reads integers back out
 * of those row maps.
 */
#include "platform/sql_store.h"

#include <QFile>

#include <sqlite3.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

QString ErrorText(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// SQLite keeps one temporary folder per process; it must live in memory
// that SQLite itself allocated.
void SetTempFolder(const QString& folder) {
  // sqlite3_mprintf makes the copy in memory SQLite allocated; the previous folder is freed only
  // after the new one is in place.
  char* novo = sqlite3_mprintf("%s", QFile::encodeName(folder).constData());
  char* antigo = sqlite3_temp_directory;
  sqlite3_temp_directory = novo;
  sqlite3_free(antigo);
}

// Answers SQLite's result code; an invalid or null QVariant binds NULL, and each signed or small
// integer type binds as a 64-bit integer.
int Bind(sqlite3_stmt* st, int index, const QVariant& value) {
  if (!value.isValid() || value.isNull()) return sqlite3_bind_null(st, index);
  switch (value.typeId()) {
    case QMetaType::Bool:
      return sqlite3_bind_int(st, index, value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return sqlite3_bind_int64(st, index, value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong v = value.toULongLong();
      if (v > static_cast<qulonglong>(std::numeric_limits<sqlite3_int64>::max())) return SQLITE_RANGE;
      return sqlite3_bind_int64(st, index, static_cast<sqlite3_int64>(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
      return sqlite3_bind_double(st, index, value.toDouble());
    case QMetaType::QByteArray: {
      const QByteArray b = value.toByteArray();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because b is destroyed when Bind
      // returns.
      return sqlite3_bind_blob64(st, index, b.constData(), static_cast<sqlite3_uint64>(b.size()),
                                 SQLITE_TRANSIENT);
    }
    default: {
      // Every other type binds as text, whatever its toString gives, in UTF-8.
      const QByteArray t = value.toString().toUtf8();
      return sqlite3_bind_text64(st, index, t.constData(), static_cast<sqlite3_uint64>(t.size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
}

// Integers come back as qlonglong, the case IntColumn reads; SQL NULL and any other type give an
// invalid QVariant.
QVariant ColumnValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      // Text is read before its byte count, and the count bounds the copy, so embedded zero bytes
      // are kept.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(st, i)));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
      return QVariant(QByteArray(p, sqlite3_column_bytes(st, i)));
    }
    default:
      return QVariant();
  }
}

// A null pointer counts as blank; after "SELECT 1; " the tail "; " is blank, after "SELECT 1;
// SELECT 2" it is not.
bool OnlyBlanks(const char* p) {
  for (; p && *p; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') return false;
  }
  return true;
}

}  // namespace

std::optional<int> IntColumn(const QVariantMap& row, const QString& column, QString* erro) {
  const auto it = row.constFind(column);
  if (it == row.constEnd()) {
    if (erro) *erro = QStringLiteral("no such column: ") + column;
    return std::nullopt;
  }
  const QVariant& v = it.value();
  // NULL reads as 0 without any error.
  if (!v.isValid() || v.isNull()) return 0;
  bool ok = false;
  qlonglong n = 0;
  switch (v.typeId()) {
    case QMetaType::LongLong:
      n = v.toLongLong(&ok);
      break;
    case QMetaType::Double: {
      const double d = v.toDouble();
      // Only whole, finite doubles pass: 3.0 gives 3, 3.5 and infinity fail.
      ok = std::isfinite(d) && d == std::trunc(d);
      if (ok) n = static_cast<qlonglong>(d);
      break;
    }
    case QMetaType::QString:
      // Surrounding blanks are allowed: " 42 " gives 42.
      n = v.toString().trimmed().toLongLong(&ok);
      break;
    // Other QVariant types, such as Int or Bool, are refused.
    default:
      break;
  }
  // Values outside int fail, e.g. 3000000000.
  if (ok && (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())) ok = false;
  if (!ok) {
    if (erro) *erro = QStringLiteral("column %1 does not hold an integer").arg(column);
    return std::nullopt;
  }
  return static_cast<int>(n);
}

void SqlDatabase::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

SqlDatabase::SqlDatabase() = default;
SqlDatabase::~SqlDatabase() = default;
SqlDatabase::SqlDatabase(SqlDatabase&&) noexcept = default;
SqlDatabase& SqlDatabase::operator=(SqlDatabase&&) noexcept = default;

QString SqlDatabase::Open(const QString& path, const QString& tempFolder, int busyTimeoutMs) {
  // Closing first means a failed Open leaves the object closed.
  Close();
  if (!tempFolder.isEmpty()) SetTempFolder(tempFolder);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The handle is wrapped at once, so one that sqlite3_open_v2 returns alongside a failure is
  // still closed.
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (rc != SQLITE_OK) {
    return db ? ErrorText(db.get()) : QString::fromUtf8(sqlite3_errstr(rc));
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), busyTimeoutMs);
  // Temporary tables and sort files go to disk, into the folder above.
  if (sqlite3_exec(db.get(), "PRAGMA temp_store = FILE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return ErrorText(db.get());
  }
  // db_ is set only after every step succeeded.
  db_ = std::move(db);
  return {};
}

bool SqlDatabase::IsOpen() const { return db_ != nullptr; }

void SqlDatabase::Close() { db_.reset(); }

SqlResult SqlDatabase::Execute(const QString& sql, const QVariantList& params) {
  SqlResult r;
  if (!db_) {
    r.error = QStringLiteral("database is not open");
    return r;
  }
  sqlite3* db = db_.get();
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &raw, &tail) != SQLITE_OK) {
    r.error = ErrorText(db);
    return r;
  }
  Statement st(raw);
  // Empty or comment-only SQL prepares without error but yields no statement.
  if (!st) {
    r.error = QStringLiteral("empty statement");
    return r;
  }
  if (!OnlyBlanks(tail)) {
    r.error = QStringLiteral("more than one statement");
    return r;
  }
  // Checked before binding, so neither too few nor too many parameters reach SQLite.
  if (params.size() != sqlite3_bind_parameter_count(st.get())) {
    r.error = QStringLiteral("statement takes %1 parameters, %2 given")
                  .arg(sqlite3_bind_parameter_count(st.get()))
                  .arg(params.size());
    return r;
  }
  for (int i = 0; i < params.size(); ++i) {
    const int rc = Bind(st.get(), i + 1, params[i]);
    if (rc != SQLITE_OK) {
      // SQLITE_RANGE comes from Bind itself for an unsigned value above the 64-bit signed maximum,
      // e.g. 2^63.
      r.error = rc == SQLITE_RANGE ? QStringLiteral("parameter %1 out of range").arg(i + 1) : ErrorText(db);
      return r;
    }
  }
  const sqlite3_int64 before = sqlite3_total_changes64(db);
  const int columns = sqlite3_column_count(st.get());
  QStringList names;
  // Names are read once; with a repeated name, as in "SELECT 1 AS a, 2 AS a", the later column's
  // value replaces the earlier one in each row.
  for (int i = 0; i < columns; ++i) names << QString::fromUtf8(sqlite3_column_name(st.get(), i));
  for (;;) {
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW) {
      QVariantMap row;
      for (int i = 0; i < columns; ++i) row.insert(names[i], ColumnValue(st.get(), i));
      r.rows.append(row);
    } else if (rc == SQLITE_DONE) {
      break;
    } else {
      // A failing step drops the rows gathered so far and leaves changes at 0.
      r.error = ErrorText(db);
      r.rows.clear();
      return r;
    }
  }
  // The difference in the connection's running total: a SELECT gives 0, an UPDATE of three rows 3.
  r.changes = static_cast<int>(sqlite3_total_changes64(db) - before);
  return r;
}

}  // namespace platform
