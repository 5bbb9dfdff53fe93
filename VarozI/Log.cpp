/*
 * Writes one line per call into a daily file under Logs in the program folder. Each line holds
 * timestamp|nomeSistema|type|title|text, is encoded for the locale and ends in CRLF. Every public
 * entry goes through Grava; they differ only in the clock they take and whether tags are stripped.
 * Text equal to the last logged one is skipped unless forced, and every failure is silent.
 */
#include "VarozI/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "VarozI/Comum.h"
#include "platform/locale_formats.h"
#include "platform/paths.h"

namespace {

QString DoisDigitos(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Only a–z are raised, so the result does not depend on the locale.
QString SoAsciiMaiusculo(const QString& texto) {
  QString r = texto;
  for (QChar& c : r) {
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
  }
  return r;
}

// Appends bytes to an existing file; false when it cannot be opened or written.
bool Acrescenta(const QString& arquivo, const QString& linha) {
  QFile f(arquivo);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const QByteArray bytes = platform::EncodeForLocale(linha) + "\r\n";
  return f.write(bytes) == bytes.size();
}

}  // namespace

QString NomeTipoLog(tipoLog tipo) {
  switch (tipo) {
    case lgOperacao: return QStringLiteral("lgOperacao");
    case lgInfo: return QStringLiteral("lgInfo");
    case lgErro: return QStringLiteral("lgErro");
    case lgSQL: return QStringLiteral("lgSQL");
  }
  // A value outside the enum is written as its number.
  return QString::number(static_cast<int>(tipo));
}

QString NomeProgramaLog(const QString& executavel) {
  // Removes ".EXE" after raising case: "korvina.exe" gives "KORVINA".
  return SoAsciiMaiusculo(executavel).remove(QStringLiteral(".EXE"));
}

// The name is the day as yyyyMMdd, '-', the program name and ".log", inside caminhoexe's Logs
// folder.
QString ArquivoLog(const QDate& dia) {
  return caminhoexe + QStringLiteral("Logs/") + dia.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') +
         NomeProgramaLog(platform::ExecutableName()) + QStringLiteral(".log");
}

// Writes the day, month and four-digit year with the locale's date separator, then '-', then
// hours, minutes and seconds with its time separator, each zero-padded.
QString CarimboLog(const QDateTime& momento) {
  const QString sd = platform::DateSeparator();
  const QString st = platform::TimeSeparator();
  const QDate d = momento.date();
  const QTime t = momento.time();
  return DoisDigitos(d.day()) + sd + DoisDigitos(d.month()) + sd +
         QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + QLatin1Char('-') + DoisDigitos(t.hour()) + st +
         DoisDigitos(t.minute()) + st + DoisDigitos(t.second());
}

// Removes each span from a '<' to the next '>': "a<b>c" gives "ac". "<<x>>" loses "<<x>" and keeps
// ">".
QString TiraTags(const QString& texto) {
  QString r = texto;
  for (;;) {
    const qsizetype abre = r.indexOf(QLatin1Char('<'));
    if (abre < 0) return r;
    const qsizetype fecha = r.indexOf(QLatin1Char('>'), abre + 1);
    // A '<' that nothing closes stays, and so does the text behind it.
    if (fecha < 0) return r;
    r.remove(abre, fecha - abre + 1);
  }
}

// C0, DEL and C1 controls and the Unicode line and paragraph separators become spaces, so one
// entry stays on one line.
QString SemControles(const QString& texto) {
  QString r = texto;
  for (QChar& c : r) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029) c = QLatin1Char(' ');
  }
  return r;
}

// Cuts to maximo units plus an ellipsis, stepping back one unit rather than split a surrogate
// pair; a negative maximo leaves only the ellipsis.
QString Encurta(const QString& texto, qsizetype maximo) {
  if (texto.size() <= maximo) return texto;
  qsizetype fim = qMax<qsizetype>(maximo, 0);
  if (fim > 0 && texto.at(fim - 1).isHighSurrogate()) --fim;
  return texto.left(fim) + QChar(0x2026);
}

namespace {

enum class Marcas { Tira, Mantem };

void Grava(const std::function<QDateTime()>& relogio, tipoLog tipo, const QString& titulo, const QString& texto,
           bool forcar, Marcas marcas) {
  // caminhoexe is empty until IniciaComum has run, so nothing is logged before then.
  if (caminhoexe.isEmpty()) return;
  // The check compares the raw text, before tags are stripped, and ultimoLog changes even when the
  // write below fails.
  if (!forcar && texto == ultimoLog) return;
  ultimoLog = texto;

  // From here on a failure only loses the line.
  const QString pasta = caminhoexe + QStringLiteral("Logs");
  if (!QFileInfo(pasta).isDir()) {
    QDir().mkdir(pasta);
    if (!QFileInfo(pasta).isDir()) return;
  }

  const QString arquivo = ArquivoLog(relogio().date());
  if (!QFile::exists(arquivo)) {
    QFile novo(arquivo);
    // NewOnly: a file that appeared meanwhile is not started over.
    if (novo.open(QIODevice::WriteOnly | QIODevice::NewOnly)) novo.write("Log start\r\n");
  }
  if (!QFile::exists(arquivo)) return;

  // Tira strips markup for GravaLog; GravaLogTexto keeps text such as "a<b>" as it came.
  const QString campo = marcas == Marcas::Tira ? TiraTags(texto) : texto;
  const QString linha = CarimboLog(relogio()) + QLatin1Char('|') + nomeSistema + QLatin1Char('|') + NomeTipoLog(tipo) +
                        QLatin1Char('|') + SemControles(titulo) + QLatin1Char('|') + SemControles(campo);
  Acrescenta(arquivo, linha);
}

QDateTime Agora() { return QDateTime::currentDateTime(); }

}  // namespace

void GravaLogEm(const std::function<QDateTime()>& relogio, tipoLog tipo, const QString& titulo,
                const QString& texto, bool forcar) {
  Grava(relogio, tipo, titulo, texto, forcar, Marcas::Tira);
}

void GravaLogTextoEm(const std::function<QDateTime()>& relogio, tipoLog tipo, const QString& titulo,
                     const QString& texto, bool forcar) {
  Grava(relogio, tipo, titulo, texto, forcar, Marcas::Mantem);
}

void GravaLog(tipoLog tipo, const QString& titulo, const QString& texto, bool forcar) {
  // Agora supplies local time for both the file name and the timestamp.
  GravaLogEm(Agora, tipo, titulo, texto, forcar);
}

void GravaLogTexto(tipoLog tipo, const QString& titulo, const QString& texto, bool forcar) {
  GravaLogTextoEm(Agora, tipo, titulo, texto, forcar);
}
