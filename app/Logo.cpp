#include "app/Logo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "VarozI/Ajustes.h"
#include "VarozI/Campos.h"
#include "VarozI/Digest.h"
#include "VarozI/Download.h"
#include "VarozI/Web.h"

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

bool GravaLinha(const QString& arquivo, const QString& linha) {
  QFile f(arquivo);
  const QByteArray dados = linha.toUtf8() + "\r\n";
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(dados) == dados.size() && f.flush();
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

  const QString pasta = caminhoexe + QStringLiteral("par/");
  if (!QFileInfo(pasta).isDir()) QDir().mkpath(pasta);
  if (!QFileInfo(pasta).isDir()) return std::nullopt;

  const QString logo = pasta + id + QStringLiteral(".png");
  const QString checksum = pasta + id + QStringLiteral(".md5");

  // The logos live on the primary host, whichever base address is in use.
  if (!QFileInfo(logo).isFile()) {
    BaixaArquivo(ajustes().servico.basePrincipal + QStringLiteral("par/") + id + QStringLiteral(".png"), logo,
                 QString(), false, limiteLogo);
  }

  if (QFileInfo(logo).isFile() && !QFileInfo(checksum).exists()) {
    const QString resposta = ConsultaWeb(RequisicaoKvn(8, {{QStringLiteral("par_id"), id}}), true);
    const QString bar = QStringLiteral("|");
    if (PegaCampo(resposta, 1, bar) == QLatin1String("OK")) {
      if (!GravaLinha(checksum, ChecksumLogo(PegaCampo(resposta, 2, bar)))) return std::nullopt;
    }
  }

  if (!QFileInfo(logo).isFile() || !QFileInfo(checksum).isFile()) return std::nullopt;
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
