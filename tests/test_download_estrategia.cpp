// The download of one strategy entry against OpenSSH's sshd: the settings'
// host-key file, the announced digest as part of a remote path, and what the
// log file is told.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "VarozI/Comum.h"
#include "app/DownloadEstrategia.h"
#include "app/Estrategia.h"
#include "support/ini_edit.h"
#include "support/service_ini.h"
#include "support/sshd_server.h"
#include "support/arquivos.h"
#include "support/disco.h"
#include "support/sobras.h"

using testsupport::SshdServer;

namespace {

using testsupport::DiscoCheio;
using testsupport::DiscoPequeno;
using testsupport::Grava;
using testsupport::Le;
using testsupport::Md5;

struct Linha {
  QString texto;
  quint32 cor;
  tipoLog tipo;
};

class BaixaEstrategia : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sshd_ = testsupport::StartSshd(&erroSshd_); }
  static void TearDownTestSuite() { sshd_.reset(); }

  void SetUp() override {
    ASSERT_NE(sshd_, nullptr) << erroSshd_.toStdString();
    ASSERT_TRUE(pasta.IsValid());
    caminhokvn = pasta.Path() + QStringLiteral("KVN/");
    ASSERT_TRUE(QDir().mkpath(caminhokvn));
    Configura({});
  }
  void TearDown() override {
    if (!sshd_) return;
    for (const QString& nome : QDir(sshd_->KvnDir()).entryList(QDir::Files)) {
      QFile::remove(sshd_->KvnDir() + QLatin1Char('/') + nome);
    }
  }

  // The project's korvina.ini with sshd as the file server; keys listed in
  // sem are taken out of [sftp].
  void Configura(const QList<testsupport::IniValue>& mais, const QStringList& sem = {}) {
    QList<testsupport::IniValue> valores = {{"sftp", "servidor", SshdServer::Host()},
                                            {"sftp", "porta", QString::number(sshd_->Port())}};
    valores += mais;
    ASSERT_TRUE(testsupport::WriteKorvinaIni(pasta.Path(), valores));
    for (const QString& chave : sem) {
      ASSERT_TRUE(testsupport::RemoveKorvinaIniKey(pasta.Path(), QStringLiteral("sftp"), chave));
    }
    testsupport::IniciaComumEm(pasta.Path());
  }

  // An entry whose file the server holds under /kvn/<id>-<md5>.kv_.
  TEstrategia Oferece(int id, const QString& nome, const QByteArray& dados) {
    TEstrategia e;
    e.kvn_id = id;
    e.kvn_nome = nome;
    e.kvn_md5 = Md5(dados);
    e.kvn_versao = 105;
    EXPECT_TRUE(Grava(sshd_->KvnDir() + QLatin1Char('/') + QString::number(id) + QLatin1Char('-') + e.kvn_md5 +
                          QStringLiteral(".kv_"),
                      dados));
    return e;
  }

  bool Baixa(TEstrategia& e) {
    return DownloadEstrategia(e, caminhokvn, [this](const QString& m, quint32 c, tipoLog t) {
      linhas.append({m, c, t});
    });
  }
  QStringList Textos() const {
    QStringList t;
    for (const Linha& l : linhas) t << l.texto;
    return t;
  }
  // Every line of the program folder's log files.
  QStringList LinhasDoArquivoDeLog() const {
    return testsupport::TextoDosLogs(pasta.Path()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }
  static int Logins() { return sshd_->Log().count(QStringLiteral("Accepted password")); }

  static std::unique_ptr<SshdServer> sshd_;
  static QString erroSshd_;
  testsupport::ProgramFolder pasta;
  QString caminhokvn;
  QList<Linha> linhas;
};

std::unique_ptr<SshdServer> BaixaEstrategia::sshd_;
QString BaixaEstrategia::erroSshd_;

TEST_F(BaixaEstrategia, SemHostsConhecidosValeOKnownHostsDaPastaDoPrograma) {
  // The setting missing or empty: the program folder's known_hosts holds
  // another key for this server, so the download is refused.
  struct Caso {
    const char* nome;
    QList<testsupport::IniValue> mais;
    QStringList sem;
  };
  const Caso casos[] = {
      {"chave ausente", {}, {QStringLiteral("hosts_conhecidos")}},
      {"chave vazia", {{"sftp", "hosts_conhecidos", QString()}}, {}},
  };
  const QByteArray conhecidos = QStringLiteral("[127.0.0.1]:%1 %2\n")
                                    .arg(QString::number(sshd_->Port()), QString::fromLatin1(testsupport::OtherHostKey()))
                                    .toUtf8();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Configura(c.mais, c.sem);
    ASSERT_TRUE(Grava(pasta.Path() + QStringLiteral("known_hosts"), conhecidos));
    linhas.clear();
    const int loginsAntes = Logins();
    TEstrategia e = Oferece(700000101, QStringLiteral("Tendência"), "conteúdo da estratégia");

    EXPECT_FALSE(Baixa(e));
    EXPECT_TRUE(e.erro);
    ASSERT_EQ(linhas.size(), 3) << Textos().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(linhas[0].texto, QStringLiteral("Tendência - início do download"));
    EXPECT_TRUE(linhas[1].texto.startsWith(QStringLiteral("Tendência Erro no download:")));
    EXPECT_TRUE(linhas[1].texto.contains(QStringLiteral("host key changed"))) << linhas[1].texto.toStdString();
    EXPECT_EQ(linhas[2].texto, QStringLiteral("Erro ao fazer o download o arquivo!"));
    EXPECT_EQ(linhas[2].cor, cores::vermelho);
    EXPECT_EQ(linhas[2].tipo, lgErro);
    // Nothing written, nothing learnt, no password given.
    EXPECT_FALSE(QFile::exists(caminhokvn + QStringLiteral("Tendência.kv_")));
    EXPECT_EQ(Le(pasta.Path() + QStringLiteral("known_hosts")), conhecidos);
    EXPECT_EQ(Logins(), loginsAntes);
  }
}

TEST_F(BaixaEstrategia, ChaveRevogadaOuPadraoComOutraChaveRecusamODownload) {
  // The program folder's known_hosts revokes the server's key, or names the
  // server through a pattern with another key: no password is given, nothing
  // is fetched and the file is left as it was.
  Configura({}, {QStringLiteral("hosts_conhecidos")});
  for (const testsupport::RefusingKnownHosts& c : testsupport::RefusingKnownHostsFor(*sshd_)) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Grava(pasta.Path() + QStringLiteral("known_hosts"), c.text));
    linhas.clear();
    const int loginsAntes = Logins();
    TEstrategia e = Oferece(700000106, QStringLiteral("Revogada"), "conteúdo");

    EXPECT_FALSE(Baixa(e));
    EXPECT_TRUE(e.erro);
    ASSERT_EQ(linhas.size(), 3) << Textos().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(linhas[1].texto.startsWith(QStringLiteral("Revogada Erro no download:")));
    EXPECT_TRUE(linhas[1].texto.contains(c.reason)) << linhas[1].texto.toStdString();
    EXPECT_EQ(linhas[2].texto, QStringLiteral("Erro ao fazer o download o arquivo!"));
    EXPECT_FALSE(QFile::exists(caminhokvn + QStringLiteral("Revogada.kv_")));
    EXPECT_EQ(Le(pasta.Path() + QStringLiteral("known_hosts")), c.text);
    EXPECT_EQ(Logins(), loginsAntes);
  }
}

TEST_F(BaixaEstrategia, SemHostsConhecidosOPrimeiroUsoGravaOServidorNaPastaDoPrograma) {
  Configura({}, {QStringLiteral("hosts_conhecidos")});
  TEstrategia e = Oferece(700000102, QStringLiteral("Scalper"), "scalper");
  EXPECT_TRUE(Baixa(e)) << Textos().join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(e.erro);
  EXPECT_EQ(Le(caminhokvn + QStringLiteral("Scalper.kv_")), QByteArray("scalper"));
  EXPECT_EQ(QString::fromUtf8(Le(pasta.Path() + QStringLiteral("known_hosts"))),
            QStringLiteral("[127.0.0.1]:") + QString::number(sshd_->Port()) + QLatin1Char(' ') + sshd_->HostKey() +
                QLatin1Char('\n'));
}

TEST_F(BaixaEstrategia, DigestQueNomeiaOutroCaminhoERecusadoSemConexao) {
  // The digest goes into the remote path: one that leaves /kvn/ or names a
  // folder is refused like an unsafe name, before any connection.
  const QString digests[] = {
      QStringLiteral("../../etc/passwd"), QStringLiteral("x/../../kvn/700000001-A"), QStringLiteral(".."),
      QStringLiteral("ABC..DEF"),         QStringLiteral("/"),                       QStringLiteral("D41D8CD9/"),
  };
  // Something to fetch wherever the names could lead inside the server.
  ASSERT_TRUE(Grava(sshd_->KvnDir() + QStringLiteral("/700000001-A.kv_"), "outro arquivo"));
  for (const QString& md5 : digests) {
    SCOPED_TRACE(md5.toStdString());
    linhas.clear();
    const int loginsAntes = Logins();
    TEstrategia e;
    e.kvn_id = 700000103;
    e.kvn_nome = QStringLiteral("Reversão");
    e.kvn_md5 = md5;
    EXPECT_FALSE(Baixa(e));
    EXPECT_TRUE(e.erro);
    ASSERT_EQ(linhas.size(), 1) << Textos().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(linhas[0].texto, QStringLiteral("MD5 de estratégia inválido: ") + md5.toHtmlEscaped());
    EXPECT_EQ(linhas[0].cor, cores::vermelho);
    EXPECT_EQ(linhas[0].tipo, lgErro);
    EXPECT_FALSE(QFile::exists(caminhokvn + QStringLiteral("Reversão.kv_")));
    EXPECT_EQ(Logins(), loginsAntes);
  }
}

TEST_F(BaixaEstrategia, NomeQueNaoCabeNumNomeDeArquivoERecusadoSemConexao) {
  // With ".kv_" (or ".kvn") a file name holds at most 255 bytes in UTF-8: a
  // longer name is refused before any connection, like an unsafe one, and
  // the red line shows it cut at 255 characters. A name that fits, to the
  // last byte, is fetched.
  const QChar e9(0xE9);         // "é", 2 bytes
  const QChar euro(0x20AC);     // 3 bytes
  const QString rosto = QStringLiteral("\U0001F600");  // 4 bytes, a surrogate pair
  struct Caso {
    const char* nome;
    QString estrategia;
    bool aceita;
    QString vista;  // the name as the red line shows it
  };
  const Caso casos[] = {
      {"251 bytes", QString(251, QLatin1Char('a')), true, {}},
      {"125 é + a, 251 bytes", QString(125, e9) + QLatin1Char('a'), true, {}},
      {"62 pares + abc, 251 bytes", rosto.repeated(62) + QStringLiteral("abc"), true, {}},
      {"252 bytes", QString(252, QLatin1Char('b')), false, QString(252, QLatin1Char('b'))},
      {"126 é, 252 bytes", QString(126, e9), false, QString(126, e9)},
      {"84 euros, 252 bytes", QString(84, euro), false, QString(84, euro)},
      {"63 pares, 252 bytes", rosto.repeated(63), false, rosto.repeated(63)},
      {"256 letras", QString(256, QLatin1Char('c')), false, QString(255, QLatin1Char('c')) + QStringLiteral("…")},
      {"1000 é", QString(1000, e9), false, QString(255, e9) + QStringLiteral("…")},
      {"20000 letras", QString(20000, QLatin1Char('d')), false, QString(255, QLatin1Char('d')) + QStringLiteral("…")},
  };
  int id = 700000110;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    linhas.clear();
    const int loginsAntes = Logins();
    // The server holds the file: only the name keeps it from being fetched.
    TEstrategia e = Oferece(++id, c.estrategia, QByteArray("conteúdo de ") + c.nome);
    const QString local = caminhokvn + c.estrategia + QStringLiteral(".kv_");
    if (c.aceita) {
      EXPECT_TRUE(Baixa(e)) << Textos().join(QLatin1Char('\n')).toStdString();
      EXPECT_FALSE(e.erro);
      EXPECT_EQ(Textos(), (QStringList{c.estrategia + QStringLiteral(" - início do download"),
                                       c.estrategia + QStringLiteral(" atualizado com sucesso! Versão: 1.05")}));
      EXPECT_EQ(Le(local), QByteArray("conteúdo de ") + c.nome);
      EXPECT_EQ(QFile::encodeName(QFileInfo(local).fileName()).size(), 255);  // the longest file name
      EXPECT_EQ(Logins(), loginsAntes + 1);
      ASSERT_TRUE(QFile::remove(local));
    } else {
      EXPECT_FALSE(Baixa(e));
      EXPECT_TRUE(e.erro);
      ASSERT_EQ(linhas.size(), 1) << Textos().join(QLatin1Char('\n')).left(2000).toStdString();
      EXPECT_EQ(linhas[0].texto, QStringLiteral("Nome de estratégia inválido: ") + c.vista);
      EXPECT_EQ(linhas[0].cor, cores::vermelho);
      EXPECT_EQ(linhas[0].tipo, lgErro);
      EXPECT_EQ(Logins(), loginsAntes);
    }
    // Nothing else was written into the strategy folder, not even a part.
    EXPECT_EQ(QDir(caminhokvn).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
  }
}

TEST_F(BaixaEstrategia, DigestVazioAindaFazOPedido) {
  // The remote name then has nothing between the hyphen and the extension.
  ASSERT_TRUE(Grava(sshd_->KvnDir() + QStringLiteral("/700000104-.kv_"), "sem digest"));
  TEstrategia e;
  e.kvn_id = 700000104;
  e.kvn_nome = QStringLiteral("Vazia");
  e.kvn_md5 = QString();
  EXPECT_FALSE(Baixa(e));
  EXPECT_TRUE(e.erro);
  EXPECT_EQ(Le(caminhokvn + QStringLiteral("Vazia.kv_")), QByteArray("sem digest"));
  EXPECT_EQ(Textos(), (QStringList{QStringLiteral("Vazia - início do download"),
                                   QStringLiteral("Erro ao fazer o download o arquivo!")}));
}

TEST_F(BaixaEstrategia, KnownHostsQueNaoPodeSerGravadoVaiParaOArquivoDeLogACadaVez) {
  // A file stands where the known_hosts folder should be: the server is never
  // remembered, every download meets it as new, and each time the log file
  // says so.
  ASSERT_TRUE(Grava(pasta.Path() + QStringLiteral("bloqueio"), "um arquivo no lugar da pasta"));
  Configura({{"sftp", "hosts_conhecidos", QStringLiteral("bloqueio/known_hosts")}});
  TEstrategia e = Oferece(700000105, QStringLiteral("Nova"), "nova");
  for (int vez = 1; vez <= 2; ++vez) {
    SCOPED_TRACE(vez);
    QFile::remove(caminhokvn + QStringLiteral("Nova.kv_"));
    EXPECT_TRUE(Baixa(e)) << Textos().join(QLatin1Char('\n')).toStdString();
    QStringList avisos;
    for (const QString& l : LinhasDoArquivoDeLog()) {
      if (l.contains(QStringLiteral("|lgErro|")) && l.contains(QStringLiteral("known_hosts"))) avisos << l;
    }
    EXPECT_EQ(avisos.size(), vez) << avisos.join(QLatin1Char('\n')).toStdString();
  }
  EXPECT_FALSE(e.erro);
}

// Bytes that no digest check can take for another file's.
QByteArray Bytes(qsizetype tamanho) {
  QByteArray b(tamanho, Qt::Uninitialized);
  for (qsizetype i = 0; i < tamanho; ++i) b[i] = static_cast<char>((i * 7919) >> 3);
  return b;
}

TEST_F(BaixaEstrategia, DownloadQueNaoPodeVirInteiroDeixaACopiaAnterior) {
  // KVN/ lies on a disk of 1 MB. What cannot arrive whole says why in the
  // download's error line and leaves the previous local copy, and nothing
  // else, in KVN/.
  DiscoPequeno disco(caminhokvn, 1 << 20);
  ASSERT_TRUE(disco.ok()) << disco.erro().toStdString();
  // The server's /dev/zero, for a file that is a link to it.
  const QString dev = QFileInfo(sshd_->KvnDir()).path() + QStringLiteral("/dev");
  ASSERT_TRUE(QDir().mkpath(dev));
  const QByteArray zero = QFile::encodeName(dev + QStringLiteral("/zero"));
  ::unlink(zero.constData());
  ASSERT_EQ(::mknod(zero.constData(), S_IFCHR | 0666, makedev(1, 5)), 0);

  enum class Remoto { SemFim, Arquivo };
  struct Caso {
    const char* nome;
    int id;
    Remoto remoto;
    qsizetype tamanho;     // of the remote file
    rlim_t limite;         // on this process's file writes; 0: none
    QStringList motivo;    // in the error line
  };
  const Caso casos[] = {
      {"link para /dev/zero", 700000110, Remoto::SemFim, 0, 0, {QStringLiteral("not a regular file")}},
      {"maior que o espaço livre", 700000111, Remoto::Arquivo, 2 << 20, 0,
       {QStringLiteral("No space left on device"), QStringLiteral("2097152 bytes needed")}},
      {"escrita que passa do limite", 700000112, Remoto::Arquivo, 64 * 1024, 1024,
       {QStringLiteral("File too large")}},
  };
  const QString nome = QStringLiteral("Sem Fim");
  const QString local = caminhokvn + nome + QStringLiteral(".kv_");
  const QByteArray anterior = "cópia anterior";
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    linhas.clear();
    ASSERT_TRUE(Grava(local, anterior));
    TEstrategia e;
    QString servido;
    if (c.remoto == Remoto::SemFim) {
      e.kvn_id = c.id;
      e.kvn_nome = nome;
      e.kvn_md5 = Md5("qualquer coisa");
      servido = sshd_->KvnDir() + QLatin1Char('/') + QString::number(c.id) + QLatin1Char('-') + e.kvn_md5 +
                QStringLiteral(".kv_");
      ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), servido));
    } else {
      e = Oferece(c.id, nome, Bytes(c.tamanho));
    }
    bool baixou = true;
    {
      std::optional<DiscoCheio> cheio;
      if (c.limite > 0) {
        cheio.emplace(c.limite);
        ASSERT_TRUE(cheio->ok());
      }
      baixou = Baixa(e);
    }
    if (!servido.isEmpty()) QFile::remove(servido);

    EXPECT_FALSE(baixou);
    EXPECT_TRUE(e.erro);
    ASSERT_EQ(linhas.size(), 3) << Textos().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(linhas[0].texto, nome + QStringLiteral(" - início do download"));
    EXPECT_TRUE(linhas[1].texto.startsWith(nome + QStringLiteral(" Erro no download:")));
    for (const QString& trecho : c.motivo) {
      EXPECT_TRUE(linhas[1].texto.contains(trecho)) << linhas[1].texto.toStdString();
    }
    EXPECT_EQ(linhas[2].texto, QStringLiteral("Erro ao fazer o download o arquivo!"));
    EXPECT_EQ(linhas[2].cor, cores::vermelho);
    EXPECT_EQ(Le(local), anterior);
    EXPECT_EQ(QDir(caminhokvn).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{nome + QStringLiteral(".kv_")});
  }
  QFile::remove(QFile::decodeName(zero));
  QDir().rmdir(dev);
}

TEST_F(BaixaEstrategia, LinkNoLugarDaCopiaLocalDaLugarAoArquivoBaixado) {
  // A link planted at KVN/<nome>.kv_ pointing outside the program folder:
  // the file it points at stays as it was, and the link makes way for the
  // file fetched.
  QTemporaryDir outraPasta;
  ASSERT_TRUE(outraPasta.isValid());
  const QString fora = outraPasta.filePath(QStringLiteral("fora.txt"));
  ASSERT_TRUE(Grava(fora, "arquivo de fora"));
  TEstrategia e = Oferece(700000113, QStringLiteral("Alvo"), "estratégia nova");
  const QString local = caminhokvn + QStringLiteral("Alvo.kv_");
  ASSERT_TRUE(QFile::link(fora, local));

  EXPECT_TRUE(Baixa(e)) << Textos().join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(e.erro);
  EXPECT_EQ(Le(fora), QByteArray("arquivo de fora"));
  EXPECT_FALSE(QFileInfo(local).isSymLink());
  EXPECT_EQ(Le(local), QByteArray("estratégia nova"));
  EXPECT_EQ(QDir(caminhokvn).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Alvo.kv_")});
}

TEST_F(BaixaEstrategia, TemporariosAbandonadosSaemDaPastaKvnAntesDoDownload) {
  // A killed run left temporary files in KVN/. The download removes those
  // that nobody has written to for 10 minutes, and nothing else; through a
  // KVN/ that is a link it writes, but sweeps nothing.
  struct Caso {
    const char* nome;
    bool link;
  };
  const Caso casos[] = {{"pasta real", false}, {"pasta que é link", true}};
  int id = 700000120;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const QString real = pasta.Path() + QStringLiteral("KVN-") + QString::number(id);
    caminhokvn = real + QLatin1Char('/');
    if (c.link) {
      caminhokvn = pasta.Path() + QStringLiteral("link-") + QString::number(id) + QLatin1Char('/');
      ASSERT_TRUE(QDir().mkpath(real));
      ASSERT_TRUE(QFile::link(real, caminhokvn.chopped(1)));
    }
    testsupport::Sobras sobras(real, pasta.Path() + QStringLiteral("fora-") + QString::number(id));
    ASSERT_EQ(sobras.erro(), QString());
    TEstrategia e = Oferece(id++, QStringLiteral("Limpa"), "estratégia baixada");

    EXPECT_TRUE(Baixa(e)) << Textos().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Le(real + QStringLiteral("/Limpa.kv_")), QByteArray("estratégia baixada"));
    const QStringList diferencas = sobras.Confere(!c.link);
    EXPECT_TRUE(diferencas.isEmpty()) << diferencas.join(QLatin1Char('\n')).toStdString();
  }
}

}  // namespace
