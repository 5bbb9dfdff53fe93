#include "app/Publicacao.h"

#include <QDir>
#include <QFileInfo>

#include "VarozI/Campos.h"
#include "VarozI/Digest.h"
#include "VarozI/Limpeza.h"
#include "VarozI/Web.h"
#include "app/ConexaoSftp.h"
#include "app/Estrategia.h"
#include "app/Versao.h"
#include "platform/sftp_client.h"
#include "platform/zip_archive.h"

namespace {

// The upload keeps the SSH and SFTP components' default wait.
constexpr int esperaEnvio = 30;

// The first ordinary .kvn file of the folder: no folders, links, hidden or
// special files; names in order, letter case ignored.
QString PrimeiroKvn(const QString& pasta) {
  const QStringList nomes =
      QDir(pasta).entryList({QStringLiteral("*.kvn")}, QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
  return nomes.isEmpty() ? QString() : nomes.first();
}

}  // namespace

int SelecionaEstrategia(const QString& nomeSelecionado, int tagAtual) {
  int tag = tagAtual;
  for (int i = 1; i <= qtdeEstrategias && i <= maxEstrategias; ++i) {
    if (estrategias[i].kvn_nome == nomeSelecionado) tag = estrategias[i].kvn_id;
  }
  return tag;
}

bool EhArquivoPsf(const QString& caminho) { return caminho.contains(QLatin1String(".psf"), Qt::CaseSensitive); }

QString PastaExtracao(const QString& caminhokvn) { return caminhokvn + QStringLiteral("z/"); }

Extracao ExtraiPsf(const QString& caminho, int tag, const QString& caminhokvn, const Logador& log) {
  log(QStringLiteral("Descompactando Arquivo PSF. ") + QString::number(tag), cores::verde, lgInfo);

  // Files are deleted and extracted here: the strategy folder and the
  // extraction folder are real folders, never links to somewhere else.
  const QString pasta = PastaExtracao(caminhokvn);
  if (!CriaPastaReal(caminhokvn) || !CriaPastaReal(pasta)) return {Extracao::SemPasta, {}};

  // Strategy files of an earlier archive never count for this one.
  ApagaArquivos(pasta, QStringLiteral("*.kvn"));
  const platform::ZipExtractResult r = platform::ExtractFlat(caminho, pasta);
  ApagaArquivos(pasta, QStringLiteral("*.src"));

  // Only the search decides; an archive that was not read at all brings
  // nothing, whatever is left in the folder.
  const QString nome = r.ok() ? PrimeiroKvn(pasta) : QString();
  if (nome.isEmpty()) {
    log(QStringLiteral("Erro ao descompactar o arquivo"), cores::vermelho, lgErro);
    return {Extracao::SemKvn, {}};
  }
  return {Extracao::Encontrado, pasta + nome};
}

bool EnviaEstrategia(const QString& arquivo, int tag, const Logador& log) {
  QString erroLeitura;
  const std::optional<QString> digest = MD5Arquivo(arquivo, &erroLeitura);
  if (!digest) {
    log(erroLeitura, cores::vermelho, lgErro);
    return false;
  }
  const QString md5 = digest->toLower();
  const QString id = QString::number(tag);

  platform::SftpClient sftp;
  const QString remoto = QStringLiteral("/kvn/") + id + QLatin1Char('-') + md5 + QStringLiteral(".kv_");
  // The file is always sent, even when its name is taken: what stands there
  // may be a damaged copy. The upload goes to a temporary name and replaces
  // the remote file only once whole, so a publish cut off midway never harms
  // the file that clients fetch.
  const bool conectado = sftp.Connect(ConexaoSftp(esperaEnvio));
  RegistraAvisoSftp(sftp);
  if (!conectado || !sftp.Upload(arquivo, remoto)) {
    const QString erro = sftp.Error();
    sftp.Disconnect();
    log(QStringLiteral("Erro ao enviar:") + erro, cores::nenhuma, lgInfo);
    return true;
  }

  const QString resposta =
      ConsultaWeb(RequisicaoKvn(3, {{QStringLiteral("kvn_id"), id}, {QStringLiteral("arq_md5"), md5}}), true);
  log(QString(), cores::nenhuma, lgInfo);
  const QString bar = QStringLiteral("|");
  if (PegaCampo(resposta, 1, bar) == QLatin1String("OK")) {
    log(QStringLiteral("Arquivo enviado com sucesso! Nova Versão: ") + Versao(InteiroOu(PegaCampo(resposta, 2, bar), 0)),
        cores::verde, lgInfo);
  } else {
    log(QStringLiteral("Erro: ") + resposta, cores::vermelho, lgErro);
  }
  sftp.Disconnect();
  return true;
}
