/*
 * Defines the program-wide globals and fills the start-up ones. IniciaComum must run before
 * ajustes(), urlBase, urlReserva or idInstalacao are used.
 */
#include "VarozI/Comum.h"

#include <QCryptographicHash>
#include <QSysInfo>

#include "VarozI/Ajustes.h"
#include "platform/paths.h"

QString caminhoexe;
QString urlBase;
QString urlReserva;
int emIngles = 0;
QString idInstalacao;
QString nomeSistema;
int estiloClaro = 0;
QString ultimoLog;
QString statusDownload;

// Joins the machine id (or the host name when there is none), the USER variable and the folder
// with '|' and hashes them with MD5. A change to any part gives a new id.
QString CalculaIdInstalacao(const QString& pasta) {
  QByteArray maquina = QSysInfo::machineUniqueId();
  if (maquina.isEmpty()) maquina = QSysInfo::machineHostName().toUtf8();
  const QByteArray base = maquina + '|' + qgetenv("USER") + '|' + pasta.toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(base, QCryptographicHash::Md5).toHex().toUpper());
}

void IniciaComum(int idioma) {
  caminhoexe = platform::ExecutableFolder();
  DefineAjustes(CarregaAjustes(caminhoexe));
  emIngles = idioma;
  urlBase = ajustes().servico.basePrincipal;
  urlReserva = ajustes().servico.baseReserva;
  idInstalacao = CalculaIdInstalacao(caminhoexe);
}
