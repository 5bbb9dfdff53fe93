/*
 * Loads the program's settings from korvina.ini in a given folder and keeps the set in force.
 * Defaults are filled in first, relative paths are resolved against that folder, and missing keys
 * are collected into erro. The one shared value lives in a function-local static that
 * DefineAjustes overwrites and ajustes() reads. A missing or unreadable file returns the defaults
 * with carregado false, while missing keys still count as loaded.
 */
#include "VarozI/Ajustes.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include "platform/ini_file.h"

namespace {

// Built on first use; DefineAjustes assigns into this same object, so references taken from
// ajustes() stay valid and see the new values.
Ajustes& AjustesAtuais() {
  static Ajustes atuais;
  return atuais;
}

// Joins by plain concatenation, so pasta must already end in a separator: "/opt/k/" + "certs.pem"
// gives "/opt/k/certs.pem". An empty path stays empty, so "no certificate file" never becomes the
// folder itself.
QString Absoluto(const QString& pasta, const QString& caminho) {
  if (caminho.isEmpty() || QDir::isAbsolutePath(caminho)) return caminho;
  return pasta + caminho;
}

}  // namespace

Ajustes CarregaAjustes(const QString& pasta) {
  Ajustes a;
  a.sftp.usuario = QStringLiteral("kvnftp");
  // The server's host key is always checked: without a file named in the
  // settings, the known hosts are kept in the program folder.
  a.sftp.hostsConhecidos = pasta + QStringLiteral("known_hosts");
  platform::IniFile ini;
  const QString arquivo = pasta + QStringLiteral("korvina.ini");
  if (!QFile::exists(arquivo)) {
    a.erro = QStringLiteral("Arquivo de configurações não encontrado: ") + arquivo;
    return a;
  }
  if (!ini.Load(arquivo)) {
    a.erro = QStringLiteral("Arquivo de configurações ilegível: ") + arquivo;
    return a;
  }
  QStringList faltando;
  // Each absent key is noted as "secao/chave" and read as an empty string; a key that is present
  // but empty is not reported.
  auto valor = [&](const char* secao, const char* chave) {
    auto v = ini.Value(QString::fromLatin1(secao), QString::fromLatin1(chave));
    if (!v) faltando << QStringLiteral("%1/%2").arg(QLatin1String(secao), QLatin1String(chave));
    return v.value_or(QString());
  };
  a.servico.basePrincipal = valor("servico", "base_principal");
  a.servico.baseReserva = valor("servico", "base_reserva");
  a.servico.senha = valor("servico", "senha");
  a.servico.certificados = Absoluto(pasta, valor("servico", "certificados"));
  a.servico.setup = valor("servico", "setup");
  a.servico.parceiros = valor("servico", "parceiros");
  a.sftp.servidor = valor("sftp", "servidor");
  if (a.sftp.servidor.isEmpty()) a.sftp.servidor = QUrl(a.servico.baseReserva).host();
  bool ok = false;
  a.sftp.porta = valor("sftp", "porta").toInt(&ok);
  // An absent key reads as empty, fails toInt and falls back to 8888, just as "abc" or "70000"
  // would; the absence is still listed in erro.
  if (!ok || a.sftp.porta < 1 || a.sftp.porta > 65535) a.sftp.porta = 8888;
  const QString usuario = valor("sftp", "usuario");
  if (!usuario.isEmpty()) a.sftp.usuario = usuario;
  a.sftp.senha = valor("sftp", "senha");
  const QString hosts = valor("sftp", "hosts_conhecidos");
  if (!hosts.isEmpty()) a.sftp.hostsConhecidos = Absoluto(pasta, hosts);
  a.carregado = true;
  // carregado is already true here, so an erro with carregado set only lists the missing keys.
  if (!faltando.isEmpty()) a.erro = QStringLiteral("Chaves ausentes em korvina.ini: ") + faltando.join(QStringLiteral(", "));
  return a;
}

const Ajustes& ajustes() { return AjustesAtuais(); }

void DefineAjustes(const Ajustes& novos) { AjustesAtuais() = novos; }
