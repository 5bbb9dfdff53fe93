// Publishing a strategy file: the choice of strategy, .psf archives, and the
// upload to OpenSSH's sshd with the registration at the HTTPS test server.
#include <gtest/gtest.h>

#include <signal.h>
#include <zip.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <list>
#include <map>
#include <memory>

#include "VarozI/Comum.h"
#include "app/Estrategia.h"
#include "app/Publicacao.h"
#include "support/folder_watch.h"
#include "support/https_server.h"
#include "support/service_ini.h"
#include "support/sshd_server.h"
#include "support/arquivos.h"
#include "support/sobras.h"

using testsupport::HttpsServer;
using testsupport::Reply;
using testsupport::SshdServer;
using testsupport::WriteServedFile;

namespace {

using testsupport::Grava;
using testsupport::Inode;
using testsupport::Le;

const QString kEnviado = QStringLiteral("Arquivo enviado com sucesso! Nova Versão: 1.05");

struct Linha {
  QString texto;
  quint32 cor;
  tipoLog tipo;
};

// Collects what a step logs.
struct Registro {
  QList<Linha> linhas;
  Logador Log() {
    return [this](const QString& m, quint32 c, tipoLog t) { linhas.append({m, c, t}); };
  }
  QStringList Textos() const {
    QStringList t;
    for (const Linha& l : linhas) t << l.texto;
    return t;
  }
};

QString Md5Minusculo(const QByteArray& dados) {
  return QString::fromLatin1(QCryptographicHash::hash(dados, QCryptographicHash::Md5).toHex());
}

struct Entrada {
  QByteArray nome;
  QByteArray dados;
};

// A zip archive of the entries, made with libzip.
bool CriaZip(const QString& caminho, const QList<Entrada>& entradas) {
  int codigo = 0;
  zip_t* za = zip_open(QFile::encodeName(caminho).constData(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
  if (!za) return false;
  std::list<QByteArray> dados;  // libzip reads the buffers when the archive is closed
  for (const Entrada& e : entradas) {
    dados.push_back(e.dados);
    zip_source_t* src = zip_source_buffer(za, dados.back().constData(), dados.back().size(), 0);
    if (zip_file_add(za, e.nome.constData(), src, ZIP_FL_ENC_RAW) < 0) {
      zip_source_free(src);
      zip_discard(za);
      return false;
    }
  }
  return zip_close(za) == 0;
}

// Files (and folders, with a trailing '/') below the folder, relative names.
QStringList Conteudo(const QString& pasta) {
  QStringList nomes;
  QDir dir(pasta);
  for (const QFileInfo& f :
       dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
    nomes << (f.isDir() ? f.fileName() + QLatin1Char('/') : f.fileName());
  }
  return nomes;
}

TEST(SelecionaEstrategia, UltimaEntradaDoNomeVenceEOutrosNomesMantemOTag) {
  const TEstrategia antes[4] = {estrategias[0], estrategias[1], estrategias[2], estrategias[3]};
  const int qtdeAntes = qtdeEstrategias;
  estrategias[1].kvn_id = 700000001;
  estrategias[1].kvn_nome = QStringLiteral("Tendência");
  estrategias[2].kvn_id = 700000002;
  estrategias[2].kvn_nome = QStringLiteral("Scalper");
  estrategias[3].kvn_id = 700000003;
  estrategias[3].kvn_nome = QStringLiteral("Tendência");
  qtdeEstrategias = 3;

  EXPECT_EQ(SelecionaEstrategia(QStringLiteral("Tendência"), 5), 700000003);
  EXPECT_EQ(SelecionaEstrategia(QStringLiteral("Scalper"), 5), 700000002);
  EXPECT_EQ(SelecionaEstrategia(QStringLiteral("tendência"), 5), 5);  // letter case counts
  EXPECT_EQ(SelecionaEstrategia(QStringLiteral("Outra"), 700000002), 700000002);
  EXPECT_EQ(SelecionaEstrategia(QString(), 0), 0);
  qtdeEstrategias = 2;  // entries past the count are not the run's
  EXPECT_EQ(SelecionaEstrategia(QStringLiteral("Tendência"), 5), 700000001);

  for (int i = 0; i < 4; ++i) estrategias[i] = antes[i];
  qtdeEstrategias = qtdeAntes;
}

TEST(EhArquivoPsf, TextoEmQualquerLugarComCaixaContada) {
  const std::pair<const char*, bool> casos[] = {
      {"/home/u/estrategia.psf", true},
      {"/home/u/pacote.psf/estrategia.kvn", true},
      {"/home/u/x.psfx", true},
      {"/home/u/ESTRATEGIA.PSF", false},
      {"/home/u/estrategia.Psf", false},
      {"/home/u/estrategia.kvn", false},
      {"/home/u/psf", false},
      {"", false},
  };
  for (const auto& [caminho, esperado] : casos) EXPECT_EQ(EhArquivoPsf(QString::fromUtf8(caminho)), esperado) << caminho;
}

// Extraction into KVN/z/ of a program folder.
class ExtracaoPsf : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pasta.IsValid());
    caminhokvn = pasta.Path() + QStringLiteral("KVN/");
    ASSERT_TRUE(QDir().mkpath(caminhokvn));
    z = caminhokvn + QStringLiteral("z/");
    arquivo = pasta.Path() + QStringLiteral("pacote.psf");
  }
  Extracao Extrai(int tag = 700000001) { return ExtraiPsf(arquivo, tag, caminhokvn, reg.Log()); }
  void PreparaZ(const QString& nome, const QByteArray& dados) {
    ASSERT_TRUE(QDir().mkpath(z));
    ASSERT_TRUE(Grava(z + nome, dados));
  }
  void ErroDescompactar() {
    ASSERT_EQ(reg.linhas.size(), 2);
    EXPECT_EQ(reg.linhas[1].texto, QStringLiteral("Erro ao descompactar o arquivo"));
    EXPECT_EQ(reg.linhas[1].cor, cores::vermelho);
    EXPECT_EQ(reg.linhas[1].tipo, lgErro);
  }

  testsupport::ProgramFolder pasta;
  QString caminhokvn, z, arquivo;
  Registro reg;
};

TEST_F(ExtracaoPsf, KvnDentroDeUmaPastaDoArquivoSaiNaPastaDeExtracao) {
  ASSERT_TRUE(CriaZip(arquivo, {{"Estrategias/Nova/tendencia.kvn", "conteudo kvn"}, {"Estrategias/leia.txt", "leia"}}));
  const Extracao r = Extrai(700000042);
  EXPECT_EQ(r.resultado, Extracao::Encontrado);
  EXPECT_EQ(r.arquivo, z + QStringLiteral("tendencia.kvn"));
  EXPECT_EQ(Le(r.arquivo), QByteArray("conteudo kvn"));
  EXPECT_EQ(Conteudo(z), (QStringList{"leia.txt", "tendencia.kvn"}));
  ASSERT_EQ(reg.linhas.size(), 1);
  EXPECT_EQ(reg.linhas[0].texto, QStringLiteral("Descompactando Arquivo PSF. 700000042"));
  EXPECT_EQ(reg.linhas[0].cor, cores::verde);
  EXPECT_EQ(reg.linhas[0].tipo, lgInfo);
}

TEST_F(ExtracaoPsf, VariosKvnOPrimeiroPeloNomeEOsOutrosFicam) {
  ASSERT_TRUE(CriaZip(arquivo, {{"c.kvn", "c"}, {"B.kvn", "b"}, {"d/a.kvn", "a"}}));
  const Extracao r = Extrai();
  EXPECT_EQ(r.resultado, Extracao::Encontrado);
  EXPECT_EQ(r.arquivo, z + QStringLiteral("a.kvn"));
  EXPECT_EQ(Conteudo(z), (QStringList{"B.kvn", "a.kvn", "c.kvn"}));
}

TEST_F(ExtracaoPsf, SrcApagadoDepoisEOutrosArquivosFicam) {
  PreparaZ(QStringLiteral("antigo.src"), "src antigo");
  ASSERT_TRUE(CriaZip(arquivo, {{"fonte.src", "fonte"}, {"e.kvn", "kvn"}, {"icone.png", "png"}}));
  const Extracao r = Extrai();
  EXPECT_EQ(r.resultado, Extracao::Encontrado);
  EXPECT_EQ(Conteudo(z), (QStringList{"e.kvn", "icone.png"}));
}

TEST_F(ExtracaoPsf, KvnDeUmArquivoAnteriorNaoConta) {
  PreparaZ(QStringLiteral("a_antiga.kvn"), "antiga");
  ASSERT_TRUE(CriaZip(arquivo, {{"nova.kvn", "nova"}}));
  Extracao r = Extrai();
  EXPECT_EQ(r.resultado, Extracao::Encontrado);
  EXPECT_EQ(r.arquivo, z + QStringLiteral("nova.kvn"));
  EXPECT_FALSE(QFile::exists(z + QStringLiteral("a_antiga.kvn")));

  // A later archive without a strategy file: the earlier one's is gone.
  ASSERT_TRUE(CriaZip(arquivo, {{"leia.txt", "sem estrategia"}}));
  reg.linhas.clear();
  r = Extrai();
  EXPECT_EQ(r.resultado, Extracao::SemKvn);
  EXPECT_TRUE(r.arquivo.isEmpty());
  ErroDescompactar();
  EXPECT_EQ(Conteudo(z), (QStringList{"leia.txt"}));
}

TEST_F(ExtracaoPsf, ArquivoDeMesmoNomeNaPastaNaoESubstituido) {
  PreparaZ(QStringLiteral("leia.txt"), "de antes");
  ASSERT_TRUE(CriaZip(arquivo, {{"leia.txt", "novo"}, {"e.kvn", "kvn"}}));
  EXPECT_EQ(Extrai().resultado, Extracao::Encontrado);
  EXPECT_EQ(Le(z + QStringLiteral("leia.txt")), QByteArray("de antes"));
}

TEST_F(ExtracaoPsf, EntradasComPontoPontoNaoSaemDaPastaDeExtracao) {
  ASSERT_TRUE(CriaZip(arquivo, {{"../../fora.kvn", "fora"}, {"../fora.txt", "fora"}, {"/abs/raiz.txt", "raiz"}}));
  const QStringList programaAntes = Conteudo(pasta.Path());
  const QStringList kvnAntes = Conteudo(caminhokvn);
  const Extracao r = Extrai();
  EXPECT_EQ(r.resultado, Extracao::Encontrado);
  EXPECT_EQ(r.arquivo, z + QStringLiteral("fora.kvn"));
  EXPECT_EQ(Conteudo(z), (QStringList{"fora.kvn", "fora.txt", "raiz.txt"}));
  EXPECT_EQ(Conteudo(pasta.Path()), programaAntes);
  EXPECT_EQ(Conteudo(caminhokvn), kvnAntes + QStringList{"z/"});
  EXPECT_FALSE(QFile::exists(QFileInfo(pasta.Path()).dir().absoluteFilePath(QStringLiteral("fora.kvn"))));
}

TEST_F(ExtracaoPsf, SemKvnUtilizavel) {
  // Archives that bring no ordinary strategy file: the red line, nothing found.
  struct Caso {
    const char* nome;
    QByteArray bruto;         // written as it is when set
    QList<Entrada> entradas;  // else a zip of these
  };
  const Caso casos[] = {
      {"não é zip", "isto não é um arquivo zip", {}},
      {"vazio", "", {}},
      {"zip truncado", "PK\x03\x04truncado", {}},
      {"só oculto", {}, {{".oculta.kvn", "x"}}},
      {"sem kvn", {}, {{"leia.txt", "x"}, {"e.kvn.txt", "y"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    reg.linhas.clear();
    if (c.entradas.isEmpty()) {
      ASSERT_TRUE(Grava(arquivo, c.bruto));
    } else {
      ASSERT_TRUE(CriaZip(arquivo, c.entradas));
    }
    const Extracao r = Extrai();
    EXPECT_EQ(r.resultado, Extracao::SemKvn);
    ErroDescompactar();
  }
}

TEST_F(ExtracaoPsf, PastaComNomeKvnNaoConta) {
  ASSERT_TRUE(QDir().mkpath(z + QStringLiteral("a.kvn")));
  ASSERT_TRUE(CriaZip(arquivo, {{"b.kvn", "b"}}));
  const Extracao r = Extrai();
  EXPECT_EQ(r.resultado, Extracao::Encontrado);
  EXPECT_EQ(r.arquivo, z + QStringLiteral("b.kvn"));
}

// An extraction killed midway left its temporary file in KVN/z/: the next
// one removes it once nobody has written to it for 10 minutes.
TEST_F(ExtracaoPsf, TemporarioDeExtracaoMortaSaiNaProxima) {
  const QString antigo = z + QStringLiteral(".zipx-0123456789abcdef.part");
  const QString recente = z + QStringLiteral(".zipx-fedcba9876543210.part");
  PreparaZ(QStringLiteral(".zipx-0123456789abcdef.part"), "metade de um arquivo");
  PreparaZ(QStringLiteral(".zipx-fedcba9876543210.part"), "outra extração em curso");
  ASSERT_TRUE(testsupport::Envelhece(antigo, 11 * 60));
  ASSERT_TRUE(testsupport::Envelhece(recente, 9 * 60));
  ASSERT_TRUE(CriaZip(arquivo, {{"e.kvn", "kvn"}}));
  EXPECT_EQ(Extrai().resultado, Extracao::Encontrado);
  EXPECT_FALSE(QFileInfo::exists(antigo));
  EXPECT_EQ(Le(recente), QByteArray("outra extração em curso"));
}

TEST_F(ExtracaoPsf, PastaDeExtracaoQueNaoPodeSerCriadaTerminaSemMaisLinhas) {
  ASSERT_TRUE(Grava(caminhokvn + QStringLiteral("z"), "um arquivo no lugar da pasta"));
  ASSERT_TRUE(CriaZip(arquivo, {{"e.kvn", "kvn"}}));
  const Extracao r = Extrai();
  EXPECT_EQ(r.resultado, Extracao::SemPasta);
  EXPECT_EQ(reg.Textos(), QStringList{QStringLiteral("Descompactando Arquivo PSF. 700000001")});
}

// Upload to sshd and registration at the HTTPS test server.
class Envio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sshd_ = testsupport::StartSshd(&erroSshd_); }
  static void TearDownTestSuite() { sshd_.reset(); }

  void SetUp() override {
    ASSERT_NE(sshd_, nullptr) << erroSshd_.toStdString();
    ASSERT_TRUE(pasta.IsValid());
    Configura(sshd_->Port());
    web.RouteOperation(3, Reply::Text("OK|105"));
  }
  void TearDown() override {
    if (!sshd_) return;
    for (const QString& nome : QDir(sshd_->KvnDir()).entryList(QDir::Files)) QFile::remove(sshd_->KvnDir() + QLatin1Char('/') + nome);
  }

  // The program folder's settings: the test server for both base addresses,
  // sshd as the file server; the account's password comes from korvina.ini.
  void Configura(int porta, const QList<testsupport::IniValue>& mais = {}) {
    QList<testsupport::IniValue> valores = {{"sftp", "servidor", SshdServer::Host()},
                                            {"sftp", "porta", QString::number(porta)},
                                            {"sftp", "usuario", SshdServer::User()}};
    valores += mais;
    ASSERT_TRUE(testsupport::WriteServiceIni(pasta.Path(), web.BaseAddress(), web.BaseAddress(), valores));
    testsupport::IniciaComumEm(pasta.Path());
  }

  QString Remoto(int id, const QByteArray& dados) const {
    return sshd_->KvnDir() + QStringLiteral("/%1-%2.kv_").arg(id).arg(Md5Minusculo(dados));
  }
  std::vector<testsupport::RecordedRequest> Registros() const {
    std::vector<testsupport::RecordedRequest> r;
    for (const auto& req : web.Requests())
      if (req.Param("operacao") == "3") r.push_back(req);
    return r;
  }
  // The file is on the server under its digest and registered once; the
  // lines are those given, then the blank and the success line.
  void PublicadoERegistrado(int id, const QByteArray& dados, const QStringList& antes = {}) const {
    EXPECT_EQ(Le(Remoto(id, dados)), dados);
    const auto registros = Registros();
    ASSERT_EQ(registros.size(), 1u);
    EXPECT_EQ(registros[0].Param("arq_md5"), Md5Minusculo(dados).toStdString());
    EXPECT_EQ(reg.Textos(), antes + QStringList({QString(), kEnviado}));
  }
  void SemSenhaNasLinhas() const {
    for (const Linha& l : reg.linhas) EXPECT_FALSE(l.texto.contains(SshdServer::Password())) << l.texto.toStdString();
  }

  static std::unique_ptr<SshdServer> sshd_;
  static QString erroSshd_;
  testsupport::ProgramFolder pasta;
  HttpsServer web;
  Registro reg;
};

std::unique_ptr<SshdServer> Envio::sshd_;
QString Envio::erroSshd_;

TEST_F(Envio, ArquivoSimplesEnviadoERegistrado) {
  const QByteArray dados = "estrategia \x01\x02\xff bytes";
  const QString local = pasta.Path() + QStringLiteral("Minha Estratégia.kvn");
  ASSERT_TRUE(Grava(local, dados));
  // The same name published before (by the account): the remote file is replaced.
  ASSERT_TRUE(WriteServedFile(Remoto(700000007, dados), "versão anterior mais longa que a nova"));

  EXPECT_TRUE(EnviaEstrategia(local, 700000007, reg.Log()));

  const QString md5 = Md5Minusculo(dados);
  EXPECT_EQ(Le(Remoto(700000007, dados)), dados);
  EXPECT_EQ(QDir(sshd_->KvnDir()).entryList(QDir::Files),
            QStringList{QStringLiteral("700000007-") + md5 + QStringLiteral(".kv_")});
  const auto registros = Registros();
  ASSERT_EQ(registros.size(), 1u);
  EXPECT_EQ(registros[0].Param("kvn_id"), "700000007");
  EXPECT_EQ(registros[0].Param("arq_md5"), md5.toStdString());
  EXPECT_EQ(registros[0].Param("com_idm"), idInstalacao.toStdString());
  ASSERT_EQ(reg.linhas.size(), 2);
  EXPECT_EQ(reg.linhas[0].texto, QString());
  EXPECT_EQ(reg.linhas[0].cor, cores::nenhuma);
  EXPECT_EQ(reg.linhas[0].tipo, lgInfo);
  EXPECT_EQ(reg.linhas[1].texto, kEnviado);
  EXPECT_EQ(reg.linhas[1].cor, cores::verde);
  EXPECT_EQ(reg.linhas[1].tipo, lgInfo);
  SemSenhaNasLinhas();
}

TEST_F(Envio, RespostasDoRegistro) {
  struct Caso {
    Reply resposta;
    QString linha;
    quint32 cor;
    tipoLog tipo;
  };
  const Caso casos[] = {
      {Reply::Text("OK"), QStringLiteral("Arquivo enviado com sucesso! Nova Versão: .0"), cores::verde, lgInfo},
      {Reply::Text("OK|abc"), QStringLiteral("Arquivo enviado com sucesso! Nova Versão: .0"), cores::verde, lgInfo},
      {Reply::Text("OK|1234|x"), QStringLiteral("Arquivo enviado com sucesso! Nova Versão: 12.34"), cores::verde,
       lgInfo},
      {Reply::Text("ok|105"), QStringLiteral("Erro: ok|105"), cores::vermelho, lgErro},
      {Reply::Text("NEGADO|sem permissão"), QStringLiteral("Erro: NEGADO|sem permissão"), cores::vermelho, lgErro},
      {Reply::Text(""), QStringLiteral("Erro: "), cores::vermelho, lgErro},
      {Reply::Status(404), QStringLiteral("Erro: Erro web: Not Found"), cores::vermelho, lgErro},
  };
  const QByteArray dados = "arquivo";
  const QString local = pasta.Path() + QStringLiteral("e.kvn");
  ASSERT_TRUE(Grava(local, dados));
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.linha.toStdString());
    web.RouteOperation(3, c.resposta);
    reg.linhas.clear();
    QFile::remove(Remoto(700000001, dados));
    EXPECT_TRUE(EnviaEstrategia(local, 700000001, reg.Log()));
    // The file is on the server whatever the service answers.
    EXPECT_EQ(Le(Remoto(700000001, dados)), dados);
    ASSERT_EQ(reg.linhas.size(), 2);
    EXPECT_EQ(reg.linhas[0].texto, QString());
    EXPECT_EQ(reg.linhas[1].texto, c.linha);
    EXPECT_EQ(reg.linhas[1].cor, c.cor);
    EXPECT_EQ(reg.linhas[1].tipo, c.tipo);
  }
}

TEST_F(Envio, FalhaNoEnvioNaoRegistra) {
  struct Caso {
    const char* nome;
    int porta;  // 0: sshd's
    QList<testsupport::IniValue> mais;
  };
  const Caso casos[] = {
      {"servidor fora", testsupport::FreeLoopbackPort(), {}},
      {"senha errada", 0, {{"sftp", "senha", QStringLiteral("senha-de-teste-errada")}}},
      {"usuário errado", 0, {{"sftp", "usuario", QStringLiteral("ninguem")}}},
  };
  const QString local = pasta.Path() + QStringLiteral("e.kvn");
  ASSERT_TRUE(Grava(local, "arquivo"));
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Configura(c.porta ? c.porta : sshd_->Port(), c.mais);
    reg.linhas.clear();
    web.ClearRequests();
    EXPECT_TRUE(EnviaEstrategia(local, 700000001, reg.Log()));
    ASSERT_EQ(reg.linhas.size(), 1);
    EXPECT_TRUE(reg.linhas[0].texto.startsWith(QStringLiteral("Erro ao enviar:"))) << reg.linhas[0].texto.toStdString();
    EXPECT_GT(reg.linhas[0].texto.size(), QStringLiteral("Erro ao enviar:").size());
    EXPECT_FALSE(reg.linhas[0].texto.startsWith(QStringLiteral("Erro ao enviar: ")));
    EXPECT_EQ(reg.linhas[0].cor, cores::nenhuma);
    EXPECT_EQ(reg.linhas[0].tipo, lgInfo);
    EXPECT_TRUE(Registros().empty());
    EXPECT_TRUE(QDir(sshd_->KvnDir()).entryList(QDir::Files).isEmpty());
    SemSenhaNasLinhas();
  }
}

TEST_F(Envio, ChaveRevogadaOuPadraoComOutraChaveRecusamOEnvio) {
  // known_hosts revokes the server's key, or names the server through a
  // pattern with another key: no password is given, nothing is uploaded or
  // registered, and the file is left as it was.
  Configura(sshd_->Port(), {{"sftp", "hosts_conhecidos", QStringLiteral("known_hosts")}});
  const QString conhecidos = pasta.Path() + QStringLiteral("known_hosts");
  const QString local = pasta.Path() + QStringLiteral("e.kvn");
  ASSERT_TRUE(Grava(local, "arquivo"));
  for (const testsupport::RefusingKnownHosts& c : testsupport::RefusingKnownHostsFor(*sshd_)) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Grava(conhecidos, c.text));
    reg.linhas.clear();
    const int senhasAntes = sshd_->Log().count(QStringLiteral("password for"));
    EXPECT_TRUE(EnviaEstrategia(local, 700000001, reg.Log()));
    ASSERT_EQ(reg.linhas.size(), 1) << reg.Textos().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(reg.linhas[0].texto.startsWith(QStringLiteral("Erro ao enviar:"))) << reg.linhas[0].texto.toStdString();
    EXPECT_TRUE(reg.linhas[0].texto.contains(c.reason)) << reg.linhas[0].texto.toStdString();
    EXPECT_TRUE(Registros().empty());
    EXPECT_TRUE(QDir(sshd_->KvnDir()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(Le(conhecidos), c.text);
    EXPECT_EQ(sshd_->Log().count(QStringLiteral("password for")), senhasAntes) << sshd_->Log().toStdString();
  }
}

TEST_F(Envio, ArquivoIlegivelNadaEnviado) {
  const QString ausente = pasta.Path() + QStringLiteral("sumiu.kvn");
  EXPECT_FALSE(EnviaEstrategia(ausente, 700000001, reg.Log()));
  ASSERT_EQ(reg.linhas.size(), 1);
  EXPECT_TRUE(reg.linhas[0].texto.contains(QStringLiteral("sumiu.kvn"))) << reg.linhas[0].texto.toStdString();
  EXPECT_EQ(reg.linhas[0].cor, cores::vermelho);
  EXPECT_EQ(reg.linhas[0].tipo, lgErro);
  EXPECT_EQ(web.RequestCount(), 0u);
  EXPECT_TRUE(QDir(sshd_->KvnDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(Envio, ArquivoPsfExtraidoEEnviado) {
  const QString caminhokvn = pasta.Path() + QStringLiteral("KVN/");
  ASSERT_TRUE(QDir().mkpath(caminhokvn));
  const QString psf = pasta.Path() + QStringLiteral("pacote.psf");
  const QByteArray kvn = "a estrategia dentro do pacote";
  ASSERT_TRUE(CriaZip(psf, {{"pasta/tendencia.kvn", kvn}, {"tendencia.src", "fonte"}}));

  const Extracao x = ExtraiPsf(psf, 700000009, caminhokvn, reg.Log());
  ASSERT_EQ(x.resultado, Extracao::Encontrado);
  EXPECT_TRUE(EnviaEstrategia(x.arquivo, 700000009, reg.Log()));

  ASSERT_NO_FATAL_FAILURE(
      PublicadoERegistrado(700000009, kvn, {QStringLiteral("Descompactando Arquivo PSF. 700000009")}));
}

// Every file below the folder with its bytes, relative names.
std::map<QString, QByteArray> Arvore(const QString& pasta) {
  std::map<QString, QByteArray> t;
  QDirIterator it(pasta, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo f = it.nextFileInfo();
    t[QDir(pasta).relativeFilePath(f.filePath())] = f.isDir() ? QByteArray("<pasta>") : Le(f.filePath());
  }
  return t;
}

TEST_F(Envio, LinkNoLugarDasPastasDoProgramaNaoLevaParaFora) {
  // A link stands where the strategy folder or the extraction folder should
  // be. Nothing outside is read, deleted or written; the link gives way to a
  // real folder and the archive's own strategy file is published.
  struct Caso {
    const char* nome;
    const char* link;     // below the program folder
    bool pendente;        // the link points to a folder that does not exist
  };
  const Caso casos[] = {
      {"KVN/z para outra pasta", "KVN/z", false},
      {"KVN/z pendente", "KVN/z", true},
      {"KVN para outra pasta", "KVN", false},
      {"KVN pendente", "KVN", true},
  };
  const QString caminhokvn = pasta.Path() + QStringLiteral("KVN/");
  const QString psf = pasta.Path() + QStringLiteral("pacote.psf");
  const QByteArray kvn = "a estrategia do pacote";
  ASSERT_TRUE(CriaZip(psf, {{"tendencia.kvn", kvn}, {"tendencia.src", "fonte"}, {"leia.txt", "do pacote"}}));
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString alvo = fora.filePath(QStringLiteral("alvo"));
    if (!c.pendente) {
      // An unrelated folder: a read-only .kvn that sorts first, a .src, a
      // file of the archive's name, and a z/ of its own.
      ASSERT_TRUE(Grava(alvo + QStringLiteral("/a_alheio.kvn"), "alheio"));
      ASSERT_TRUE(QFile::setPermissions(alvo + QStringLiteral("/a_alheio.kvn"), QFileDevice::ReadOwner));
      ASSERT_TRUE(Grava(alvo + QStringLiteral("/alheio.src"), "fonte alheia"));
      ASSERT_TRUE(Grava(alvo + QStringLiteral("/leia.txt"), "alheio"));
      ASSERT_TRUE(Grava(alvo + QStringLiteral("/z/b_alheio.kvn"), "alheio em z"));
    }
    const std::map<QString, QByteArray> foraAntes = Arvore(fora.path());

    // Each case starts without KVN/ (a link left by a failed case goes alone).
    if (QFileInfo(QDir::cleanPath(caminhokvn)).isSymLink()) {
      ASSERT_TRUE(QFile::remove(QDir::cleanPath(caminhokvn)));
    }
    QDir(caminhokvn).removeRecursively();
    if (QLatin1String(c.link) == QLatin1String("KVN/z")) {
      ASSERT_TRUE(QDir().mkpath(caminhokvn));
    }
    ASSERT_TRUE(QFile::link(alvo, pasta.Path() + QLatin1String(c.link)));
    reg.linhas.clear();
    web.ClearRequests();

    const Extracao x = ExtraiPsf(psf, 700000009, caminhokvn, reg.Log());
    ASSERT_EQ(x.resultado, Extracao::Encontrado);
    EXPECT_EQ(x.arquivo, caminhokvn + QStringLiteral("z/tendencia.kvn"));
    EXPECT_TRUE(EnviaEstrategia(x.arquivo, 700000009, reg.Log()));

    EXPECT_EQ(Arvore(fora.path()), foraAntes);
    for (const QString& p : {caminhokvn, caminhokvn + QStringLiteral("z")}) {
      EXPECT_FALSE(QFileInfo(QDir::cleanPath(p)).isSymLink()) << p.toStdString();
      EXPECT_TRUE(QFileInfo(p).isDir()) << p.toStdString();
    }
    EXPECT_EQ(Conteudo(caminhokvn + QStringLiteral("z")), (QStringList{"leia.txt", "tendencia.kvn"}));
    ASSERT_NO_FATAL_FAILURE(
        PublicadoERegistrado(700000009, kvn, {QStringLiteral("Descompactando Arquivo PSF. 700000009")}));
  }
}

// The digest of a file read in pieces, lower case.
QString Md5DoArquivo(const QString& caminho) {
  QFile f(caminho);
  QCryptographicHash h(QCryptographicHash::Md5);
  if (!f.open(QIODevice::ReadOnly) || !h.addData(&f)) return QStringLiteral("<ilegível>");
  return QString::fromLatin1(h.result().toHex());
}

TEST_F(Envio, CopiaDanificadaDoMesmoTamanhoESubstituida) {
  // The server holds a damaged copy of the same size under the name that the
  // file's digest gives: publishing sends the file again and replaces it, so
  // the clients get the bytes that the registered digest announces.
  const QByteArray dados = "estrategia já publicada";
  QByteArray danificada = dados;
  danificada[3] = 'X';
  const QString local = pasta.Path() + QStringLiteral("e.kvn");
  ASSERT_TRUE(Grava(local, dados));
  const QString remoto = Remoto(700000011, dados);
  ASSERT_TRUE(WriteServedFile(remoto, danificada));
  ASSERT_EQ(QFileInfo(remoto).size(), dados.size());

  EXPECT_TRUE(EnviaEstrategia(local, 700000011, reg.Log()));

  EXPECT_EQ(Le(remoto), dados);
  // Neither the new file's temporary name nor the old copy is left.
  EXPECT_EQ(QDir(sshd_->KvnDir()).entryList({QStringLiteral("700000011-*")}, QDir::Files | QDir::Hidden),
            QStringList{QFileInfo(remoto).fileName()});
  ASSERT_NO_FATAL_FAILURE(PublicadoERegistrado(700000011, dados));
  EXPECT_EQ(Registros()[0].Param("kvn_id"), "700000011");
}

TEST_F(Envio, EnvioInterrompidoNaoEstragaOArquivoPublicado) {
  // A damaged copy stands under the name, so the new file replaces it; sshd
  // dies the moment the published name loses its file, the one moment it is
  // at risk. The new file has taken the name by then, or the line says that
  // the published file may be missing and where the old copy still is.
  constexpr qint64 tamanho = qint64(64) << 20;
  const QString local = pasta.Path() + QStringLiteral("grande.kvn");
  ASSERT_TRUE(testsupport::GravaEsparso(local, tamanho));
  const QString md5 = Md5DoArquivo(local);
  const QString nome = QStringLiteral("700000005-") + md5 + QStringLiteral(".kv_");
  const QString remoto = sshd_->KvnDir() + QLatin1Char('/') + nome;
  const QByteArray danificada = "cópia danificada";
  ASSERT_TRUE(WriteServedFile(remoto, danificada));

  // The session's processes are looked up while the file travels, so that
  // the kill itself is at once.
  QList<qint64> sessao;
  std::atomic<bool> matou{false};
  testsupport::FolderWatch vigia(sshd_->KvnDir(), [&](const testsupport::FolderWatch::Change& c) {
    if (sessao.isEmpty() && c.Appeared() && c.name.endsWith(QStringLiteral(".part"))) sessao = sshd_->SessionPids();
    if (!matou && c.Disappeared() && c.name == nome) {
      // The deepest process, the one that serves the files, first.
      for (auto pid = sessao.crbegin(); pid != sessao.crend(); ++pid) ::kill(static_cast<pid_t>(*pid), SIGKILL);
      matou = true;
    }
  });
  ASSERT_TRUE(vigia.IsValid());
  EXPECT_TRUE(EnviaEstrategia(local, 700000005, reg.Log()));
  vigia.Stop();

  ASSERT_TRUE(matou) << "the upload never reached the published file";
  const bool novoNoLugar = QFileInfo(remoto).size() == tamanho && Md5DoArquivo(remoto) == md5;
  if (!Registros().empty()) {
    // sshd died only after the new file had taken the name.
    EXPECT_TRUE(novoNoLugar);
    EXPECT_EQ(reg.Textos(), (QStringList{QString(), kEnviado}));
    return;
  }
  ASSERT_EQ(reg.linhas.size(), 1) << reg.Textos().join(QLatin1Char('\n')).toStdString();
  const QString linha = reg.linhas[0].texto;
  EXPECT_TRUE(linha.startsWith(QStringLiteral("Erro ao enviar:"))) << linha.toStdString();
  EXPECT_EQ(reg.linhas[0].cor, cores::nenhuma);
  EXPECT_EQ(reg.linhas[0].tipo, lgInfo);
  EXPECT_TRUE(linha.contains(QStringLiteral("may be missing"))) << linha.toStdString();
  if (!novoNoLugar) {
    // The old copy is still on the server, under the name the line gives.
    QStringList comACopia;
    for (const QString& n : QDir(sshd_->KvnDir()).entryList(QDir::Files | QDir::Hidden)) {
      if (n != nome && Le(sshd_->KvnDir() + QLatin1Char('/') + n) == danificada) comACopia << n;
    }
    ASSERT_EQ(comACopia.size(), 1) << "the published file is lost: " << linha.toStdString();
    EXPECT_TRUE(linha.contains(QStringLiteral("/kvn/") + comACopia.first())) << linha.toStdString();
  }
}

TEST_F(Envio, KnownHostsQueNaoPodeSerGravadoVaiParaOArquivoDeLogACadaEnvio) {
  // A file stands where the known_hosts folder should be: the server is never
  // remembered, and each upload says so in the log file.
  ASSERT_TRUE(Grava(pasta.Path() + QStringLiteral("bloqueio"), "um arquivo no lugar da pasta"));
  Configura(sshd_->Port(), {{"sftp", "hosts_conhecidos", QStringLiteral("bloqueio/known_hosts")}});
  const QString local = pasta.Path() + QStringLiteral("e.kvn");
  ASSERT_TRUE(Grava(local, "arquivo"));
  for (int vez = 1; vez <= 2; ++vez) {
    SCOPED_TRACE(vez);
    reg.linhas.clear();
    EXPECT_TRUE(EnviaEstrategia(local, 700000001, reg.Log()));
    EXPECT_EQ(reg.Textos(), (QStringList{QString(), kEnviado}));
    QStringList avisos;
    for (const QString& l : testsupport::TextoDosLogs(pasta.Path()).split(QStringLiteral("\r\n"))) {
      if (l.contains(QStringLiteral("|lgErro|")) && l.contains(QStringLiteral("known_hosts"))) avisos << l;
    }
    EXPECT_EQ(avisos.size(), vez) << avisos.join(QLatin1Char('\n')).toStdString();
  }
  EXPECT_EQ(Registros().size(), 2u);
}

}  // namespace
