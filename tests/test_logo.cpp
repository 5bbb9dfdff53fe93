// The partner-logo step against the HTTPS test server: download from the
// primary base address, digest request (operation 8), checksum file, check.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

#include "VarozI/Ajustes.h"
#include "VarozI/Comum.h"
#include "app/Logo.h"
#include "support/https_server.h"
#include "support/service_ini.h"
#include "support/arquivos.h"
#include "support/ritmo.h"

using testsupport::HttpsServer;
using testsupport::Reply;

namespace {

using testsupport::Grava;
using testsupport::Le;

QByteArray Png(QRgb cor) {
  QImage imagem(8, 4, QImage::Format_RGB32);
  imagem.fill(cor);
  QByteArray dados;
  QBuffer buffer(&dados);
  buffer.open(QIODevice::WriteOnly);
  imagem.save(&buffer, "PNG");
  return dados;
}

Reply RespostaPng(const QByteArray& png) {
  Reply r = Reply::Text(png.toStdString());
  r.contentType = "image/png";
  return r;
}

QString Md5(const QByteArray& dados) {
  return QString::fromLatin1(QCryptographicHash::hash(dados, QCryptographicHash::Md5).toHex());
}

// The checksum line that belongs to the file's digest, upper-cased and salted.
QString Checksum(const QByteArray& dados) {
  return QString::fromLatin1(
      QCryptographicHash::hash(Md5(dados).toUpper().toLatin1() + "tola brem", QCryptographicHash::Md5).toHex().toUpper());
}

class Logo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pasta.IsValid());
    ASSERT_TRUE(testsupport::WriteServiceIni(pasta.Path(), web.BaseAddress(), web.BaseAddress()));
    testsupport::IniciaComumEm(pasta.Path());
    par = pasta.Path() + QStringLiteral("par/");
  }

  // The partner's logo on the server and the digest the service announces.
  void Oferece(int id, const QByteArray& png, const QString& digest) {
    web.Route("/db/par/" + std::to_string(id) + ".png", RespostaPng(png));
    web.RouteOperation(8, Reply::Text(("OK|" + digest).toStdString()));
  }
  std::optional<QString> Atualiza(int id) { return AtualizaLogo(id, verificados, pasta.Path()); }
  QString ArqLogo(int id) const { return par + QString::number(id) + QStringLiteral(".png"); }
  QString Md5Arq(int id) const { return par + QString::number(id) + QStringLiteral(".md5"); }
  // Both files as they are, then the step: no request, the expected outcome.
  void JaPresentes(int id, const QByteArray& png, const QByteArray& linha) {
    ASSERT_TRUE(QDir().mkpath(par));
    ASSERT_TRUE(Grava(ArqLogo(id), png));
    ASSERT_TRUE(Grava(Md5Arq(id), linha));
  }

  HttpsServer web;
  testsupport::ProgramFolder pasta;
  QString par;
  QStringList verificados;
};

TEST_F(Logo, ParceirosAbaixoDeDezNaoTemLogo) {
  for (int id : {9, 1, 0, -1, -700000000}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Atualiza(id), std::nullopt);
  }
  EXPECT_TRUE(verificados.isEmpty());
  EXPECT_FALSE(QFile::exists(par));
  EXPECT_EQ(web.RequestCount(), 0u);
}

TEST_F(Logo, BaixadoPedidoEVerificadoNaMesmaChamada) {
  // The service's digest in either letter case.
  for (const bool maiusculo : {false, true}) {
    SCOPED_TRACE(maiusculo);
    const int id = maiusculo ? 11 : 10;
    const QByteArray png = Png(maiusculo ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
    Oferece(id, png, maiusculo ? Md5(png).toUpper() : Md5(png));

    EXPECT_EQ(Atualiza(id), std::optional<QString>(ArqLogo(id)));

    EXPECT_EQ(Le(ArqLogo(id)), png);
    EXPECT_EQ(Le(Md5Arq(id)), Checksum(png).toLatin1() + "\r\n");
  }
  EXPECT_EQ(verificados, (QStringList{"10", "11"}));
  const auto pedidos = web.Requests();
  ASSERT_EQ(pedidos.size(), 4u);
  EXPECT_EQ(pedidos[0].path, "/db/par/10.png");
  EXPECT_EQ(pedidos[1].Param("operacao"), "8");
  EXPECT_EQ(pedidos[1].Param("par_id"), "10");
  EXPECT_EQ(pedidos[1].Param("com_idm"), std::string(32, '1'));
  EXPECT_EQ(pedidos[1].path, "/db/kvn.php");
  EXPECT_EQ(pedidos[2].path, "/db/par/11.png");
}

TEST_F(Logo, UmaVezPorParceiroPorInicio) {
  const QByteArray png = Png(qRgb(0, 128, 0));
  Oferece(42, png, Md5(png));
  EXPECT_TRUE(Atualiza(42).has_value());
  const std::size_t pedidos = web.RequestCount();
  // Again in this run, or in a later run of the same start: nothing.
  EXPECT_EQ(Atualiza(42), std::nullopt);
  EXPECT_EQ(Atualiza(42), std::nullopt);
  EXPECT_EQ(web.RequestCount(), pedidos);
  EXPECT_EQ(verificados, QStringList{"42"});

  // The next start: both files in place, checked without any request.
  verificados.clear();
  web.ClearRequests();
  EXPECT_EQ(Atualiza(42), std::optional<QString>(ArqLogo(42)));
  EXPECT_EQ(web.RequestCount(), 0u);
}

TEST_F(Logo, DigestoQueNaoEDoArquivoApagaOsDois) {
  const QByteArray png = Png(qRgb(1, 2, 3));
  Oferece(10, png, Md5("outro arquivo"));
  EXPECT_EQ(Atualiza(10), std::nullopt);
  EXPECT_EQ(web.OperationCount(8), 1u);  // the checksum was written, then the pair failed
  EXPECT_FALSE(QFile::exists(ArqLogo(10)));
  EXPECT_FALSE(QFile::exists(Md5Arq(10)));
  EXPECT_TRUE(QFileInfo(par).isDir());
}

TEST_F(Logo, ArquivosJaPresentesSemPedido) {
  const QByteArray png = Png(qRgb(9, 9, 9));
  struct Caso {
    const char* nome;
    QByteArray linha;
    bool mostra;
    bool ficam;  // both files stay
  };
  const Caso casos[] = {
      {"confere, com CR LF", Checksum(png).toLatin1() + "\r\n", true, true},
      {"confere, sem fim de linha", Checksum(png).toLatin1(), true, true},
      {"confere, linhas a mais", Checksum(png).toLatin1() + "\nlixo\n", true, true},
      {"checksum em minúsculas", Checksum(png).toLower().toLatin1() + "\r\n", false, false},
      {"checksum de outro arquivo", Checksum("x").toLatin1() + "\r\n", false, false},
      {"linha vazia", "\r\n", false, false},
      {"arquivo vazio", "", false, true},
  };
  int id = 10;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ++id;
    JaPresentes(id, png, c.linha);
    const std::optional<QString> r = Atualiza(id);
    EXPECT_EQ(r.has_value(), c.mostra);
    EXPECT_EQ(QFile::exists(ArqLogo(id)), c.ficam);
    EXPECT_EQ(QFile::exists(Md5Arq(id)), c.ficam);
    if (c.ficam) {
      EXPECT_EQ(Le(Md5Arq(id)), c.linha);
    }
  }
  EXPECT_EQ(web.RequestCount(), 0u);
}

TEST_F(Logo, ArquivoQueConfereMasNaoEPngNaoMostraNemApaga) {
  const QByteArray falso = "isto não é um PNG";
  JaPresentes(10, falso, Checksum(falso).toLatin1() + "\r\n");
  EXPECT_EQ(Atualiza(10), std::nullopt);
  EXPECT_EQ(Le(ArqLogo(10)), falso);
  EXPECT_TRUE(QFile::exists(Md5Arq(10)));
}

TEST_F(Logo, RespostaRecusadaNaoGravaChecksum) {
  const QByteArray png = Png(qRgb(5, 5, 5));
  for (const char* resposta : {"ERRO|parceiro desconhecido", "ok|abc", ""}) {
    SCOPED_TRACE(resposta);
    verificados.clear();
    web.Route("/db/par/10.png", RespostaPng(png));
    web.RouteOperation(8, Reply::Text(resposta));
    EXPECT_EQ(Atualiza(10), std::nullopt);
    EXPECT_EQ(Le(ArqLogo(10)), png);
    EXPECT_FALSE(QFile::exists(Md5Arq(10)));
  }
  // The logo stayed: later starts only ask for the digest again.
  EXPECT_EQ(web.RequestCount("/db/par/10.png"), 1u);
  EXPECT_EQ(web.OperationCount(8), 3u);
}

TEST_F(Logo, LogoVemDoEnderecoPrincipalMesmoComOServicoNaReserva) {
  HttpsServer reserva;
  const QByteArray png = Png(qRgb(7, 7, 7));
  web.Route("/db/par/77.png", RespostaPng(png));
  reserva.RouteOperation(8, Reply::Text(("OK|" + Md5(png)).toStdString()));
  urlBase = urlReserva = reserva.BaseAddress();  // requests already moved to the fallback

  EXPECT_EQ(Atualiza(77), std::optional<QString>(ArqLogo(77)));
  EXPECT_EQ(web.RequestCount(), 1u);
  EXPECT_EQ(reserva.RequestCount(), 1u);
  EXPECT_EQ(web.OperationCount(8), 0u);  // none at the primary
}

TEST_F(Logo, DownloadSemArquivoNadaMais) {
  // Nothing routed: the logo address answers 404.
  EXPECT_EQ(Atualiza(10), std::nullopt);
  EXPECT_FALSE(QFile::exists(ArqLogo(10)));
  EXPECT_FALSE(QFile::exists(Md5Arq(10)));
  EXPECT_EQ(web.OperationCount(8), 0u);
  EXPECT_EQ(verificados, QStringList{"10"});
}

TEST_F(Logo, LinksNaPastaDosLogosNaoLevamParaFora) {
  // Links planted in par/: nothing outside is read, deleted or written; the
  // partner's own logo is downloaded, checked and shown as usual.
  enum Onde { NaPasta, NoLogo, NoChecksum };
  struct Caso {
    const char* nome;
    Onde onde;
    bool pendente;  // the link points to nothing
  };
  const Caso casos[] = {
      {"par para outra pasta", NaPasta, false},
      {"par pendente", NaPasta, true},
      {"<id>.png para um arquivo de fora", NoLogo, false},
      {"<id>.png pendente", NoLogo, true},
      {"<id>.md5 para um arquivo de fora", NoChecksum, false},
      {"<id>.md5 pendente", NoChecksum, true},
  };
  const QByteArray alheio = Png(qRgb(200, 0, 200));
  int id = 29;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ++id;
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString nome = QString::number(id);
    // Outside: an unrelated picture under the partner's name, with a checksum
    // line that belongs to it.
    const QString alvo = fora.filePath(QStringLiteral("alvo"));
    if (!c.pendente) {
      ASSERT_TRUE(Grava(alvo + QStringLiteral("/") + nome + QStringLiteral(".png"), alheio));
      ASSERT_TRUE(Grava(alvo + QStringLiteral("/") + nome + QStringLiteral(".md5"), Checksum(alheio).toLatin1()));
      if (c.onde != NaPasta) {
        ASSERT_TRUE(Grava(alvo + QStringLiteral(".arquivo"), "um arquivo alheio"));
      }
    }
    const auto conteudoFora = [&] {
      QMap<QString, QByteArray> t;
      for (const QFileInfo& f : QDir(fora.path()).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        t[f.fileName()] = f.isDir() ? QByteArray("<pasta>") : Le(f.filePath());
      for (const QString& n : QDir(alvo).entryList(QDir::Files))
        t[QStringLiteral("alvo/") + n] = Le(alvo + QLatin1Char('/') + n);
      return t;
    };
    const QMap<QString, QByteArray> foraAntes = conteudoFora();

    // Each case starts without par/ (a link left by a failed case goes alone).
    if (QFileInfo(QDir::cleanPath(par)).isSymLink()) {
      ASSERT_TRUE(QFile::remove(QDir::cleanPath(par)));
    }
    QDir(par).removeRecursively();
    if (c.onde == NaPasta) {
      ASSERT_TRUE(QFile::link(alvo, QDir::cleanPath(par)));
    } else {
      ASSERT_TRUE(QDir().mkpath(par));
      const QString onde = c.onde == NoLogo ? ArqLogo(id) : Md5Arq(id);
      ASSERT_TRUE(QFile::link(alvo + QStringLiteral(".arquivo"), onde));
    }
    const QByteArray png = Png(qRgb(0, id, 0));
    Oferece(id, png, Md5(png));

    EXPECT_EQ(Atualiza(id), std::optional<QString>(ArqLogo(id)));

    EXPECT_EQ(conteudoFora(), foraAntes);
    EXPECT_FALSE(QFileInfo(QDir::cleanPath(par)).isSymLink());
    EXPECT_TRUE(QFileInfo(par).isDir());
    for (const QString& arq : {ArqLogo(id), Md5Arq(id)}) EXPECT_FALSE(QFileInfo(arq).isSymLink()) << arq.toStdString();
    EXPECT_EQ(Le(ArqLogo(id)), png);
    EXPECT_EQ(Le(Md5Arq(id)), Checksum(png).toLatin1() + "\r\n");
  }
}

// A 166 × 40 logo is a few KiB: a body above 1 MiB, with its length
// announced or not, is a failed download that leaves nothing in par/.
TEST_F(Logo, LogoAcimaDe1MiBNaoFica) {
  constexpr int limite = 1024 * 1024;
  struct Caso {
    const char* nome;
    int tamanho;
    Reply::Framing forma;
    bool fica;
  };
  const Caso casos[] = {
      {"1 MiB exatos", limite, Reply::Framing::Length, true},
      {"1 MiB e 1 byte, tamanho anunciado", limite + 1, Reply::Framing::Length, false},
      {"2 MiB sem tamanho anunciado", 2 * limite, Reply::Framing::Chunked, false},
  };
  int id = 10;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ++id;
    // A real picture, padded after its end up to the size.
    QByteArray png = Png(qRgb(3, 4, 5));
    png.append(QByteArray(c.tamanho - png.size(), '\0'));
    Reply r = RespostaPng(png);
    r.framing = c.forma;
    web.Route("/db/par/" + std::to_string(id) + ".png", r);
    web.RouteOperation(8, Reply::Text(("OK|" + Md5(png)).toStdString()));
    const std::size_t pedidos8 = web.OperationCount(8);

    const std::optional<QString> mostrado = Atualiza(id);
    EXPECT_EQ(web.RequestCount("/db/par/" + std::to_string(id) + ".png"), 1u);
    if (c.fica) {
      EXPECT_EQ(mostrado, std::optional<QString>(ArqLogo(id)));
      EXPECT_EQ(Le(ArqLogo(id)), png);
    } else {
      EXPECT_EQ(mostrado, std::nullopt);
      EXPECT_FALSE(QFileInfo::exists(ArqLogo(id)));
      EXPECT_FALSE(QFileInfo::exists(Md5Arq(id)));
      EXPECT_EQ(web.OperationCount(8), pedidos8) << "no digest is asked for a logo that did not arrive";
    }
  }
  // Only the accepted logo and its checksum are in the folder.
  EXPECT_EQ(QDir(par).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList{QStringLiteral("11.md5"), QStringLiteral("11.png")}));
}

// A logo is judged as every download by the bytes within its latest window
// (6 s and 24 KiB here): in bursts that add up to too little it fails. It
// also gets no longer in all than a service request (7 s here, in place of
// 60 s): trickling just above the window's limit it arrives whole within
// 60 s, yet not within 7 s. A logo that did not arrive leaves nothing in
// par/ and asks for no digest.
TEST_F(Logo, LogoLentoDemaisNaoFica) {
  struct Caso {
    const testsupport::Ritmo& ritmo;
    int pedidoSegundos;
    bool fica;
  };
  const Caso casos[] = {
      {testsupport::rajadasAbaixoDoLimite, 60, false},
      {testsupport::gotejandoAcimaDoLimite, 60, true},
      {testsupport::gotejandoAcimaDoLimite, 7, false},
  };
  int id = 10;
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.ritmo.nome) + ", " + std::to_string(c.pedidoSegundos) + " s em tudo");
    ++id;
    Ajustes curtos = ajustes();
    curtos.limites.pedidoSegundos = c.pedidoSegundos;
    DefineAjustes(curtos);
    testsupport::EncurtaJanelaDeDownload();
    // A real picture, padded after its end up to the sender's size.
    QByteArray png = Png(qRgb(6, 7, 8));
    png.append(QByteArray(static_cast<qsizetype>(c.ritmo.Tamanho()) - png.size(), '\0'));
    Reply r = c.ritmo.Envia(png.toStdString());
    r.contentType = "image/png";
    const std::string caminho = "/db/par/" + std::to_string(id) + ".png";
    web.Route(caminho, r);
    web.RouteOperation(8, Reply::Text(("OK|" + Md5(png)).toStdString()));
    const std::size_t pedidos8 = web.OperationCount(8);

    const std::optional<QString> mostrado = Atualiza(id);
    EXPECT_EQ(web.RequestCount(caminho), 1u);
    if (c.fica) {
      EXPECT_EQ(mostrado, std::optional<QString>(ArqLogo(id)));
      EXPECT_EQ(Le(ArqLogo(id)), png);
      EXPECT_EQ(web.OperationCount(8), pedidos8 + 1);
    } else {
      EXPECT_EQ(mostrado, std::nullopt);
      EXPECT_FALSE(QFileInfo::exists(ArqLogo(id)));
      EXPECT_FALSE(QFileInfo::exists(Md5Arq(id)));
      EXPECT_EQ(web.OperationCount(8), pedidos8);
    }
  }
}

TEST_F(Logo, PastaQueNaoPodeSerCriadaTerminaEmSilencio) {
  ASSERT_TRUE(Grava(pasta.Path() + QStringLiteral("par"), "um arquivo no lugar da pasta"));
  EXPECT_EQ(Atualiza(10), std::nullopt);
  EXPECT_EQ(web.RequestCount(), 0u);
  EXPECT_EQ(verificados, QStringList{"10"});
}

}  // namespace
