#pragma once
// Temporary program folders with their korvina.ini, and setting the common
// helpers up on such a folder instead of the executable's own.
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A fresh empty folder, removed with everything below it at the end.
class ProgramFolder {
 public:
  ProgramFolder();
  bool IsValid() const { return dir_.isValid(); }
  // Absolute, ending in '/', as caminhoexe.
  const QString& Path() const { return path_; }

 private:
  QTemporaryDir dir_;
  QString path_;
};

struct IniValue {
  QString section;
  QString key;
  QString value;
};

// Writes <folder>korvina.ini: the project's korvina.ini with the given keys
// set. Answers false when it cannot be written.
bool WriteKorvinaIni(const QString& folder, const QList<IniValue>& values);

// The same, with base_principal and base_reserva set to the two addresses
// and certificados to the test CA (Pki().caFile); more keys may follow.
bool WriteServiceIni(const QString& folder, const QString& primary, const QString& fallback,
                     const QList<IniValue>& more = {});

// What IniciaComum does, for a program folder that is not the executable's:
// caminhoexe, the settings read from its korvina.ini, emIngles, urlBase,
// urlReserva and idInstalacao.
void IniciaComumEm(const QString& folder, int idioma = 0);

}  // namespace testsupport
