/*
 * Turns the [sftp] settings into connection settings with a caller-chosen wait, and logs a
 * client's non-empty warning as a forced lgErro line titled SFTP.
 */
#include "app/ConexaoSftp.h"

#include "VarozI/Ajustes.h"
#include "VarozI/Log.h"

platform::SshSettings ConexaoSftp(int esperaSegundos) {
  const AjustesSftp& a = ajustes().sftp;
  return {a.servidor, a.porta, a.usuario, a.senha, a.hostsConhecidos, esperaSegundos};
}

void RegistraAvisoSftp(const platform::SftpClient& sftp) {
  const QString aviso = sftp.Warning();
  if (aviso.isEmpty()) return;
  GravaLog(lgErro, QStringLiteral("SFTP"), QStringLiteral("Chave do servidor não gravada em known_hosts: ") + aviso,
           true);
}
