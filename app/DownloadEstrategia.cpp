#include "app/DownloadEstrategia.h"

#include <QFileInfo>

#include "VarozI/Digest.h"
#include "VarozI/Espera.h"
#include "app/ConexaoSftp.h"
#include "app/Versao.h"
#include "platform/sftp_client.h"

namespace {

// Seconds that the download waits for the server without progress.
constexpr int esperaDownload = 40;

// Whether the file is there and its digest is the announced one.
bool Atual(const QString& arquivo, const QString& md5) {
  if (!QFileInfo(arquivo).isFile()) return false;
  const std::optional<QString> local = MD5Arquivo(arquivo);
  return local && *local == md5.toUpper();
}

}  // namespace

bool DownloadEstrategia(TEstrategia& e, const QString& caminhokvn, const Logador& log) {
  // The name comes from the service and names local files. One too long for
  // a file name is refused here too, before anything is fetched; it is shown
  // cut like every name.
  if (!NomeEstrategiaSeguro(e.kvn_nome)) {
    log(QStringLiteral("Nome de estratégia inválido: ") + Encurta(e.kvn_nome, maxNomeLog), cores::vermelho, lgErro);
    e.erro = true;
    return false;
  }
  // The digest comes from the service and names the remote file.
  if (!DigestEstrategiaSeguro(e.kvn_md5)) {
    log(QStringLiteral("MD5 de estratégia inválido: ") + e.kvn_md5, cores::vermelho, lgErro);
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

  platform::SftpClient sftp;
  const QString remoto = QStringLiteral("/kvn/") + QString::number(e.kvn_id) + QLatin1Char('-') + e.kvn_md5 +
                        QStringLiteral(".kv_");
  const bool conectado = sftp.Connect(ConexaoSftp(esperaDownload));
  RegistraAvisoSftp(sftp);
  if (!conectado || !sftp.Download(remoto, local)) {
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
