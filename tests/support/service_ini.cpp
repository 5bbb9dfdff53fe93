/*
 * Prepares temporary program folders for tests. The project's own korvina.ini is loaded, the
 * requested keys are set over it, and the result is saved into the folder, after which
 * IniciaComumEm can load the common globals from there.
 */
#include "support/service_ini.h"

#include <QDir>

#include "VarozI/Ajustes.h"
#include "VarozI/Comum.h"
#include "platform/ini_file.h"
#include "support/test_pki.h"

namespace testsupport {

ProgramFolder::ProgramFolder() {
  // The canonical path plus '/', the form caminhoexe is kept in; path_ stays empty when the
  // temporary folder could not be made.
  if (dir_.isValid()) path_ = QDir(dir_.path()).canonicalPath() + QLatin1Char('/');
}

bool WriteKorvinaIni(const QString& folder, const QList<IniValue>& values) {
  platform::IniFile ini;
  if (!ini.Load(QStringLiteral(KORVINA_SOURCE_DIR "/korvina.ini"))) return false;
  for (const IniValue& v : values) ini.SetValue(v.section, v.key, v.value);
  return ini.Save(folder + QStringLiteral("korvina.ini"));
}

bool WriteServiceIni(const QString& folder, const QString& primary, const QString& fallback,
                     const QList<IniValue>& more) {
  QList<IniValue> values = {
      {QStringLiteral("servico"), QStringLiteral("base_principal"), primary},
      {QStringLiteral("servico"), QStringLiteral("base_reserva"), fallback},
      {QStringLiteral("servico"), QStringLiteral("certificados"), Pki().caFile},
  };
  values += more;
  return WriteKorvinaIni(folder, values);
}

void IniciaComumEm(const QString& folder, int idioma) {
  caminhoexe = folder;
  DefineAjustes(CarregaAjustes(folder));
  emIngles = idioma;
  // urlBase and urlReserva are read from the settings just loaded, so DefineAjustes must come
  // first.
  urlBase = ajustes().servico.basePrincipal;
  urlReserva = ajustes().servico.baseReserva;
  idInstalacao = CalculaIdInstalacao(folder);
}

}  // namespace testsupport
