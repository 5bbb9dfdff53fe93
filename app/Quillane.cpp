#include "app/Quillane.h"

#include <QFileInfo>

#include "platform/ini_file.h"
#include "platform/locale_formats.h"
#include "platform/nocase_lookup.h"
#include "platform/paths.h"

namespace {

// dd/MM/yyyy with the user's separator in place of '/'.
QString DataCurta(const QDate& dia) {
  const QString sep = platform::DateSeparator();
  auto dois = [](int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
  return dois(dia.day()) + sep + dois(dia.month()) + sep +
         QString::number(dia.year()).rightJustified(4, QLatin1Char('0'));
}

}  // namespace

QString ArquivoQuillane() {
  QString appdata = qEnvironmentVariable("APPDATA");
  if (appdata.isEmpty()) appdata = platform::AppDataFolder();
  const QString relativo = QStringLiteral("Orlavent/Quillane/Quillane.ini");
  // Its installer chooses the letter case of the folders and the file.
  const QString existente = platform::ResolveAnyCase(appdata, relativo);
  return existente.isEmpty() ? appdata + QLatin1Char('/') + relativo : existente;
}

QString GravaIntegraKVN(const QDate& hoje) {
  const QString arquivo = ArquivoQuillane();
  if (!QFileInfo(arquivo).isFile()) return {};

  platform::IniFile ini;
  if (!ini.Load(arquivo)) {
    const QString erro = QStringLiteral("Não foi possível ler o arquivo ") + arquivo;
    // Written back, it would come out damaged: it is left as it is.
    if (ini.Undecodable())
      return erro + QStringLiteral(": o texto não é válido na codificação que a marca do início indica.");
    return erro;
  }
  ini.SetValue(QStringLiteral("Quillane"), QStringLiteral("IntegraKVN"), DataCurta(hoje));
  if (!ini.Save(arquivo)) return QStringLiteral("Não foi possível gravar o arquivo ") + arquivo;
  return {};
}
