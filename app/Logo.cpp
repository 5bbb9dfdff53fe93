#include "app/Logo.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "VarozI/Ajustes.h"
#include "VarozI/Campos.h"
#include "VarozI/Digest.h"
#include "VarozI/Download.h"
#include "VarozI/Limpeza.h"
#include "VarozI/Web.h"
#include "platform/replacement_file.h"

namespace {

// Partner numbers below this have no logo.
constexpr int primeiroParceiro = 10;

// A 166 × 40 picture is a few KiB; a longer download is a failed one.
constexpr qint64 limiteLogo = 1024 * 1024;

// The first line of a text file; nullopt when it cannot be read or holds no
// line at all.
std::optional<QString> PrimeiraLinha(const QString& arquivo) {
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray dados = f.readAll();
  if (f.error() != QFileDevice::NoError || dados.isEmpty()) return std::nullopt;
  qsizetype fim = dados.indexOf('\r');
  const qsizetype lf = dados.indexOf('\n');
  if (fim < 0 || (lf >= 0 && lf < fim)) fim = lf;
  return QString::fromUtf8(fim < 0 ? dados : dados.left(fim));
}

// Written as a new file beside and renamed into place: whatever stood at
// the name, a link above all, is replaced and never written through.
bool GravaLinha(const QString& arquivo, const QString& linha) {
  platform::ReplacementFile f(arquivo);
  const QByteArray dados = linha.toUtf8() + "\r\n";
  return f.IsOpen() && f.Write(dados.constData(), dados.size()) && f.SetMode(0644) && f.Commit();
}

// A file of the logo folder counts only as itself: a link there is no logo
// and no checksum, whatever it points to.
bool ArquivoReal(const QString& arquivo) {
  const QFileInfo info(arquivo);
  return info.isFile() && !info.isSymLink();
}

// Nothing of its own stands at the name: no entry at all, or only a link.
bool Ausente(const QString& arquivo) {
  const QFileInfo info(arquivo);
  return !info.exists() || info.isSymLink();
}

// The checksum file's line for a logo digest: the digest upper-cased and
// salted, then hashed.
QString ChecksumLogo(const QString& digest) { return MD5Texto(digest.toUpper() + QStringLiteral("tola brem")); }

}  // namespace

std::optional<QString> AtualizaLogo(int par_id, QStringList& logosVerificados, const QString& caminhoexe) {
  if (par_id < primeiroParceiro) return std::nullopt;
  const QString id = QString::number(par_id);
  if (logosVerificados.contains(id)) return std::nullopt;
  // Recorded before any work: whatever happens, once per program start.
  logosVerificados.append(id);

  // Files are downloaded, written and deleted here: a link standing at the
  // folder's name gives way to a real folder.
  const QString pasta = caminhoexe + QStringLiteral("par/");
  if (!CriaPastaReal(pasta)) return std::nullopt;

  const QString logo = pasta + id + QStringLiteral(".png");
  const QString checksum = pasta + id + QStringLiteral(".md5");

  // The logos live on the primary host, whichever base address is in use.
  // A picture of a few KiB gets no longer than a service request.
  if (!ArquivoReal(logo)) {
    BaixaArquivo(ajustes().servico.basePrincipal + QStringLiteral("par/") + id + QStringLiteral(".png"), logo,
                 QString(), false, limiteLogo, ajustes().limites.pedidoSegundos);
  }

  if (ArquivoReal(logo) && Ausente(checksum)) {
    const QString resposta = ConsultaWeb(RequisicaoKvn(8, {{QStringLiteral("par_id"), id}}), true);
    const QString bar = QStringLiteral("|");
    if (PegaCampo(resposta, 1, bar) == QLatin1String("OK")) {
      if (!GravaLinha(checksum, ChecksumLogo(PegaCampo(resposta, 2, bar)))) return std::nullopt;
    }
  }

  if (!ArquivoReal(logo) || !ArquivoReal(checksum)) return std::nullopt;
  const std::optional<QString> linha = PrimeiraLinha(checksum);
  if (!linha) return std::nullopt;
  const std::optional<QString> digest = MD5Arquivo(logo);
  if (!digest) return std::nullopt;
  if (*linha != ChecksumLogo(*digest)) {
    QFile::remove(logo);
    QFile::remove(checksum);
    return std::nullopt;
  }
  // A file that passes the comparison but is no picture shows nothing.
  QImage imagem;
  if (!imagem.load(logo, "PNG")) return std::nullopt;
  return logo;
}
