#include "platform/locale_formats.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <memory>
#include <mutex>

#include <iconv.h>
#include <langinfo.h>

namespace platform {

namespace {

// The process takes the user's locale once, as a desktop program does.
void TakeUserLocale() {
  static std::once_flag once;
  std::call_once(once, [] { std::setlocale(LC_ALL, ""); });
}

QByteArray LangInfo(nl_item item) {
  TakeUserLocale();
  const char* value = nl_langinfo(item);
  return value ? QByteArray(value) : QByteArray();
}

bool IsFlag(QChar c) {
  return c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('0') || c == QLatin1Char('^') ||
         c == QLatin1Char('#');
}

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenIconv(const QByteArray& to, const char* from) {
  iconv_t cd = iconv_open(to.constData(), from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return IconvHandle();
  return IconvHandle(cd);
}

// Length of the UTF-8 sequence that begins with this byte (1 for a stray byte).
int Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool IsUtf8Name(QByteArray name) {
  name = name.toUpper();
  name.replace("-", "");
  name.replace("_", "");
  return name == "UTF8";
}

}  // namespace

QString SeparatorOfFormat(const QByteArray& format, const QString& fallback) {
  const QString text = QString::fromLocal8Bit(format);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('%')) {
      // Skip the flags, the width and the E/O modifier, then the conversion.
      ++i;
      while (i < text.size() && IsFlag(text.at(i))) ++i;
      while (i < text.size() && text.at(i).isDigit()) ++i;
      if (i < text.size() && (text.at(i) == QLatin1Char('E') || text.at(i) == QLatin1Char('O'))) ++i;
      continue;  // the loop's ++i steps over the conversion character
    }
    if (!c.isLetter()) return QString(c);
  }
  return fallback;
}

QString DateSeparator() { return SeparatorOfFormat(LangInfo(D_FMT), QStringLiteral("/")); }

QString TimeSeparator() { return SeparatorOfFormat(LangInfo(T_FMT), QStringLiteral(":")); }

QByteArray EncodeForCharset(const QString& text, const QByteArray& charset) {
  QByteArray utf8 = text.toUtf8();
  if (charset.isEmpty() || IsUtf8Name(charset) || charset == "ANSI_X3.4-1968") return utf8;
  IconvHandle cd = OpenIconv(charset, "UTF-8");
  if (!cd) return utf8;
  iconv_t handle = static_cast<iconv_t>(cd.get());

  QByteArray out;
  char buffer[1024];
  char* in = utf8.data();
  size_t inLeft = static_cast<size_t>(utf8.size());
  while (inLeft > 0) {
    char* dest = buffer;
    size_t destLeft = sizeof buffer;
    const size_t done = iconv(handle, &in, &inLeft, &dest, &destLeft);
    out.append(buffer, static_cast<qsizetype>(dest - buffer));
    if (done != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A character the set cannot hold (or a broken sequence): a question
    // mark in its place, and on with the next character.
    const size_t skip = std::min<size_t>(inLeft, static_cast<size_t>(Utf8Length(static_cast<unsigned char>(*in))));
    in += skip;
    inLeft -= skip;
    out.append('?');
  }
  // Return to the initial shift state for stateful sets.
  char* dest = buffer;
  size_t destLeft = sizeof buffer;
  if (iconv(handle, nullptr, nullptr, &dest, &destLeft) != static_cast<size_t>(-1))
    out.append(buffer, static_cast<qsizetype>(dest - buffer));
  return out;
}

QByteArray EncodeForLocale(const QString& text) { return EncodeForCharset(text, LangInfo(CODESET)); }

}  // namespace platform
