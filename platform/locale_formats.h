#pragma once
// The user's regional settings as the C library sees them: the separators of
// dates and times, and the character set that text files are written in.
#include <QByteArray>
#include <QString>

namespace platform {

// The separator between day, month and year of the locale's date format
// ("/" when the format shows none).
QString DateSeparator();
// The separator between hours, minutes and seconds of the locale's time
// format (":" when the format shows none).
QString TimeSeparator();

// The first separator of a strftime-style format: the first character that
// is neither part of a conversion ("%d", "%-m", "%Ey") nor a letter; the
// fallback when there is none.
QString SeparatorOfFormat(const QByteArray& format, const QString& fallback);

// The text in the locale's character set. UTF-8 locales, and the plain
// C/POSIX locale, get UTF-8; any other set gets '?' for each character it
// cannot hold.
QByteArray EncodeForLocale(const QString& text);
// The same for a named character set (an iconv name such as "ISO-8859-1").
// A set that iconv does not know gives UTF-8.
QByteArray EncodeForCharset(const QString& text, const QByteArray& charset);

}  // namespace platform
