#include "app/DownloadEstrategia.h"

#include <QFileInfo>

#include "VarozI/Ajustes.h"
#include "VarozI/Digest.h"
#include "VarozI/Espera.h"
#include "app/Versao.h"
#include "platform/sftp_client.h"

namespace {

// Whether the file is there and its digest is the announced one.
bool Atual(const QString& arquivo, const QString& md5) {
  if (!QFileInfo(arquivo).isFile()) return false;
  const std::optional<QString> local = MD5Arquivo(arquivo);
  return local && *local == md5.toUpper();
}

}  // namespace

bool DownloadEstrategia(TEstrategia& e, const QString& caminhokvn, const Logador& log) {
  // The name comes from the service and names local files.
  if (!NomeEstrategiaSeguro(e.kvn_nome)) {
    log(QStringLiteral("Nome de estratégia inválido: ") + e.kvn_nome.toHtmlEscaped(), cores::vermelho, lgErro);
    e.erro = true;
    return false;
  }
  const QString local = caminhokvn + e.kvn_nome + QStringLiteral(".kv_");
  if (Atual(local, e.kvn_md5)) {
    log(e.kvn_nome + QStringLiteral(" já está na versão atualizada. Versão: ") + Versao(e.kvn_versao), cores::nenhuma,
        lgInfo);
    return true;
  }
  log(e.kvn_nome + QStringLiteral(" - início do download"), cores::nenhuma, lgInfo);
  ProcessaMensagens();
  Aguarda(100);

  const AjustesSftp& a = ajustes().sftp;
  platform::SftpClient sftp;
  const platform::SshSettings conexao{a.servidor, a.porta, a.usuario, a.senha, a.hostsConhecidos, 40};
  const QString remoto = QStringLiteral("/kvn/%1-%2.kv_").arg(e.kvn_id).arg(e.kvn_md5);
  if (!sftp.Connect(conexao) || !sftp.Download(remoto, local)) {
    const QString erro = sftp.Error();
    sftp.Disconnect();
    log(e.kvn_nome + QStringLiteral(" Erro no download:") + erro, cores::nenhuma, lgInfo);
  } else {
    sftp.Disconnect();
  }

  if (Atual(local, e.kvn_md5)) {
    log(e.kvn_nome + QStringLiteral(" atualizado com sucesso! Versão: ") + Versao(e.kvn_versao), cores::nenhuma,
        lgInfo);
    return true;
  }
  log(QStringLiteral("Erro ao fazer o download o arquivo!"), cores::vermelho, lgErro);
  e.erro = true;
  return false;
}
