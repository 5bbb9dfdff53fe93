// BaixaArquivo and AtualizaPrograma against a real HTTPS server on
// loopback, and the version text.
#include <gtest/gtest.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "VarozI/Ajustes.h"
#include "VarozI/Comum.h"
#include "VarozI/Download.h"
#include "VarozI/Espera.h"
#include "platform/application.h"
#include "platform/http_client.h"
#include "platform/message_box.h"
#include "platform/smooth_dialog.h"
#include "support/arquivos.h"
#include "support/disco.h"
#include "support/folder_watch.h"
#include "support/https_server.h"
#include "support/ritmo.h"
#include "support/service_ini.h"
#include "support/test_pki.h"

namespace {

using testsupport::Grava;
using testsupport::HttpsServer;
using testsupport::Reply;

std::string S(const QString& q) { return q.toStdString(); }

std::string Aleatorio(int tamanho) {
  std::string bytes(static_cast<std::size_t>(tamanho), '\0');
  for (char& c : bytes) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
  return bytes;
}

std::optional<std::string> Conteudo(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray b = f.readAll();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// What the progress dialogs looked like: when shown and when they closed.
struct Dialogos : QObject {
  struct Visto {
    QString caption, texto;
    bool fechou = false;
    QString captionAoFechar, textoAoFechar;
    double maximoAoFechar = -1, valorAoFechar = -1;
  };
  QList<Visto> vistos;

  Dialogos() {
    platform::SmoothMessageDialog::SetShownHook([this](platform::SmoothMessageDialog& d) {
      Visto v;
      v.caption = d.caption;
      v.texto = d.htmlText;
      vistos.append(v);
      d.installEventFilter(this);
    });
  }
  ~Dialogos() override { platform::SmoothMessageDialog::SetShownHook({}); }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Hide && !vistos.isEmpty()) {
      auto* d = static_cast<platform::SmoothMessageDialog*>(o);
      Visto& v = vistos.last();
      v.fechou = true;
      v.captionAoFechar = d->caption;
      v.textoAoFechar = d->htmlText;
      v.maximoAoFechar = d->progressMaximum;
      v.valorAoFechar = d->progressValue;
    }
    return false;
  }
};

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pasta.IsValid());
    ASSERT_TRUE(alvos.isValid());
    ASSERT_TRUE(testsupport::WriteServiceIni(pasta.Path(), servidor.BaseAddress(), servidor.BaseAddress()));
    testsupport::IniciaComumEm(pasta.Path());
    statusDownload.clear();
  }

  QString Alvo(const QString& nome) const { return alvos.path() + QLatin1Char('/') + nome; }

  testsupport::ProgramFolder pasta;
  QTemporaryDir alvos;
  HttpsServer servidor;
};

TEST_F(Download, TransferenciaCompleta) {
  struct Caso {
    const char* nome;
    Reply::Framing forma;
    int tamanho;
  };
  const Caso casos[] = {
      {"com Content-Length", Reply::Framing::Length, 200000},
      {"sem Content-Length", Reply::Framing::Chunked, 200000},
      {"corpo vazio", Reply::Framing::Length, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Reply r = Reply::Text(Aleatorio(c.tamanho));
    r.framing = c.forma;
    servidor.Route("/arq/a.bin", r);
    // A missing folder is made; an old file is replaced.
    const QString alvo = Alvo(QStringLiteral("novo/a.bin"));
    QDir().mkpath(QFileInfo(alvo).absolutePath());
    ASSERT_TRUE(Grava(alvo, "antigo"));

    Dialogos dialogos;
    EXPECT_EQ(BaixaArquivo(servidor.Url("/arq/a.bin"), alvo, QStringLiteral("Baixando <b>a</b>"), true), 0);
    EXPECT_EQ(S(statusDownload), "OK");
    EXPECT_EQ(Conteudo(alvo), r.body);
    EXPECT_EQ(dlgDownload, nullptr);

    ASSERT_EQ(dialogos.vistos.size(), 1);
    const auto& d = dialogos.vistos.first();
    EXPECT_EQ(S(d.caption), "Download");
    EXPECT_EQ(S(d.texto), "Baixando <b>a</b>");
    EXPECT_TRUE(d.fechou);
    EXPECT_EQ(S(d.captionAoFechar), "Download");
    if (c.tamanho > 0) {
      // The dialog follows the transfer: the announced length, or 0.
      EXPECT_EQ(d.maximoAoFechar, c.forma == Reply::Framing::Length ? c.tamanho : 0);
      EXPECT_GT(d.valorAoFechar, 0);
    }
    QDir(Alvo(QStringLiteral("novo"))).removeRecursively();
  }
}

// Every failure shows the failure texts (for 5 seconds) and ends in "ERR",
// with no file left.
TEST_F(Download, FalhasTerminamEmErr) {
  Reply interrompida = Reply::Text(Aleatorio(100000));
  interrompida.framing = Reply::Framing::BreakOff;
  interrompida.breakAfter = 20000;
  servidor.Route("/arq/interrompida.bin", interrompida);
  servidor.Route("/arq/ausente.bin", Reply::Status(404));
  servidor.Route("/arq/ok.bin", Reply::Text("conteudo"));
  ASSERT_TRUE(Grava(Alvo(QStringLiteral("arquivo-comum")), "x"));

  struct Caso {
    const char* nome;
    QString endereco;
    QString alvo;
  };
  const Caso casos[] = {
      {"404", servidor.Url("/arq/ausente.bin"), Alvo(QStringLiteral("ausente.bin"))},
      {"conexão recusada", testsupport::RefusedBaseAddress() + QStringLiteral("a.bin"), Alvo(QStringLiteral("r.bin"))},
      {"transferência interrompida", servidor.Url("/arq/interrompida.bin"), Alvo(QStringLiteral("i.bin"))},
      {"alvo que não pode ser criado", servidor.Url("/arq/ok.bin"), Alvo(QStringLiteral("arquivo-comum/ok.bin"))},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Dialogos dialogos;
    EXPECT_EQ(BaixaArquivo(c.endereco, c.alvo, QStringLiteral("texto"), true), 0);
    EXPECT_EQ(S(statusDownload), "ERR");
    EXPECT_FALSE(QFileInfo::exists(c.alvo));
    ASSERT_EQ(dialogos.vistos.size(), 1);
    EXPECT_TRUE(dialogos.vistos.first().fechou);
    EXPECT_EQ(S(dialogos.vistos.first().captionAoFechar), "Erro!");
    EXPECT_EQ(S(dialogos.vistos.first().textoAoFechar), "Erro no download");
  }
}

// A transfer is judged by the bytes that arrived within its latest window
// (6 s and 24 KiB here, in place of the program's 30 s and 30 KiB), however
// they were spread: slow throughout, or in fast bursts that add up to too
// little, it fails and nothing of it is kept; in bursts that add up to
// enough, or trickling steadily just above the limit, it runs to its end.
TEST_F(Download, TransferenciaLentaDemaisFalha) {
  // The program's own limits, before the test shortens them.
  EXPECT_EQ(ajustes().limites.downloadJanelaSegundos, 30);
  EXPECT_EQ(ajustes().limites.downloadBytesPorJanela, 30 * 1024);
  testsupport::EncurtaJanelaDeDownload();
  struct Caso {
    const testsupport::Ritmo& ritmo;
    bool completa;
  };
  const Caso casos[] = {
      {testsupport::constanteLento, false},
      {testsupport::rajadasAbaixoDoLimite, false},
      {testsupport::rajadasAcimaDoLimite, true},
      {testsupport::gotejandoAcimaDoLimite, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.ritmo.nome);
    const Reply r = c.ritmo.Envia(Aleatorio(static_cast<int>(c.ritmo.Tamanho())));
    servidor.Route("/arq/ritmo.bin", r);
    servidor.ClearRequests();
    const QString alvo = Alvo(QStringLiteral("ritmo.bin"));

    Dialogos dialogos;
    EXPECT_EQ(BaixaArquivo(servidor.Url("/arq/ritmo.bin"), alvo, QStringLiteral("texto"), true), 0);
    EXPECT_EQ(servidor.RequestCount("/arq/ritmo.bin"), 1u);
    ASSERT_EQ(dialogos.vistos.size(), 1);
    if (c.completa) {
      EXPECT_EQ(S(statusDownload), "OK");
      EXPECT_EQ(Conteudo(alvo), r.body);
      EXPECT_EQ(S(dialogos.vistos.first().captionAoFechar), "Download");
    } else {
      EXPECT_EQ(S(statusDownload), "ERR");
      EXPECT_FALSE(QFileInfo::exists(alvo));
      EXPECT_EQ(S(dialogos.vistos.first().captionAoFechar), "Erro!");
      EXPECT_EQ(S(dialogos.vistos.first().textoAoFechar), "Erro no download");
    }
  }
}

TEST_F(Download, AlvoAntigoQueNaoSaiNadaMuda) {
  servidor.Route("/arq/a.bin", Reply::Text("novo"));
  // A non-empty folder at the target path cannot be deleted as a file, not
  // even by root.
  const QString alvo = Alvo(QStringLiteral("ocupado"));
  ASSERT_TRUE(QDir().mkpath(alvo));
  ASSERT_TRUE(Grava(alvo + QStringLiteral("/dentro"), "x"));
  statusDownload = QStringLiteral("OK");

  Dialogos dialogos;
  EXPECT_EQ(BaixaArquivo(servidor.Url("/arq/a.bin"), alvo, QString(), true), 0);
  EXPECT_EQ(S(statusDownload), "OK");
  EXPECT_TRUE(QFileInfo(alvo).isDir());
  EXPECT_EQ(servidor.RequestCount(), 0u);
  EXPECT_TRUE(dialogos.vistos.isEmpty());
}

// The transfer always creates its target new: whatever already stands at the
// path stays as it was, and a link is never followed.
TEST_F(Download, AlvoQueJaExisteNaoEUsado) {
  servidor.Route("/arq/a.bin", Reply::Text("corpo baixado"));
  const QString vitima = Alvo(QStringLiteral("vitima.txt"));
  ASSERT_TRUE(Grava(vitima, "conteúdo da vítima"));
  struct Caso {
    const char* nome;
    const char* link;  // where the link at the target points; null: a plain file stands there
  };
  const Caso casos[] = {
      {"arquivo", nullptr},
      {"link para um arquivo", "vitima.txt"},
      {"link para um nome livre", "nada.txt"},
  };
  platform::HttpOptions opcoes;
  opcoes.caFile = testsupport::Pki().caFile;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const QString alvo = Alvo(QStringLiteral("alvo.bin"));
    QFile::remove(alvo);
    if (c.link) {
      ASSERT_TRUE(QFile::link(Alvo(QString::fromLatin1(c.link)), alvo));
    } else {
      ASSERT_TRUE(Grava(alvo, "já estava aqui"));
    }

    const platform::DownloadResult r =
        platform::HttpDownload(servidor.Url("/arq/a.bin"), alvo, opcoes, [](quint64, quint64) {});

    EXPECT_EQ(r.outcome, platform::DownloadResult::Outcome::CannotCreate) << S(r.error);
    EXPECT_EQ(Conteudo(vitima), std::string("conteúdo da vítima"));
    EXPECT_FALSE(QFileInfo::exists(Alvo(QStringLiteral("nada.txt"))));
    if (c.link) {
      EXPECT_EQ(S(QFileInfo(alvo).symLinkTarget()), S(Alvo(QString::fromLatin1(c.link))));
    } else {
      EXPECT_EQ(Conteudo(alvo), std::string("já estava aqui"));
    }
  }
}

TEST(VersaoPrograma, TextoDaVersao) {
  const struct {
    quint16 maior, menor;
    const char* texto;
  } casos[] = {{2, 2, "2.02"}, {1, 9, "1.09"}, {1, 10, "1.10"}, {1, 0, "1.00"}, {1, 123, "1.123"}};
  for (const auto& c : casos) EXPECT_EQ(S(TextoVersao(c.maior, c.menor)), c.texto) << c.maior << "/" << c.menor;
}

// The self-update fetches the setup program into the temporary folder.
class Atualizacao : public Download {
 protected:
  void SetUp() override {
    Download::SetUp();
    ASSERT_TRUE(temp.isValid());
    tmpdirAntes = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    platform::SetErrorBoxHook([this](const QString& titulo, const QString& texto) {
      caixas.append(titulo + QStringLiteral(": ") + texto);
    });
  }
  void TearDown() override {
    platform::SetErrorBoxHook({});
    if (tmpdirAntes.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", tmpdirAntes);
  }

  // The "setup program": a script that writes down its own path and its
  // arguments, one a line.
  static std::string ScriptSetup(const QString& saida) {
    return QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
        .arg(saida)
        .toStdString();
  }

  // Lines that the setup script wrote, once it has written them.
  static std::optional<QStringList> EsperaSaida(const QString& saida) {
    for (int i = 0; i < 600 && !QFileInfo::exists(saida); ++i) Aguarda(50);
    const std::optional<std::string> texto = Conteudo(saida);
    if (!texto) return std::nullopt;
    return QString::fromStdString(*texto).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // The setup folders left in the temporary folder.
  QStringList PastasSetup() const {
    QStringList pastas;
    const QDir dir(temp.path());
    for (const QString& nome : dir.entryList({QStringLiteral("korvina-setup-*")}, QDir::Dirs | QDir::Hidden))
      pastas << dir.absoluteFilePath(nome);
    return pastas;
  }

  // A real folder (no link) of this user with mode 0700.
  static bool SoDoDono(const QString& pasta) {
    struct stat st {};
    return ::lstat(QFile::encodeName(pasta).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
  }

  QTemporaryDir temp;
  QByteArray tmpdirAntes;
  QStringList caixas;
};

TEST_F(Atualizacao, BaixaEIniciaOSetupEmModoSilencioso) {
  const QString saida = temp.path() + QStringLiteral("/argumentos.txt");
  const std::string script = ScriptSetup(saida);
  servidor.Route("/downloads/KorvinaSetup.exe", Reply::Text(script));

  Dialogos dialogos;
  AtualizaPrograma(servidor.Url("/downloads/KorvinaSetup.exe"));

  EXPECT_EQ(S(statusDownload), "OK");
  EXPECT_TRUE(caixas.isEmpty()) << S(caixas.join(QLatin1Char(',')));
  EXPECT_TRUE(platform::QuitRequested());
  ASSERT_EQ(dialogos.vistos.size(), 1);
  EXPECT_EQ(S(dialogos.vistos.first().texto), "Download da nova versão");

  // The setup program runs on by itself; wait for what it writes.
  const std::optional<QStringList> linhas = EsperaSaida(saida);
  ASSERT_TRUE(linhas);
  ASSERT_EQ(linhas->size(), 2) << S(linhas->join(QLatin1Char('|')));
  EXPECT_EQ(S(linhas->at(1)), "/silent");
  // It was fetched into a folder of its own that only this user can enter.
  const QFileInfo setup(linhas->at(0));
  EXPECT_EQ(S(setup.fileName()), "KorvinaSetup.exe");
  EXPECT_EQ(Conteudo(setup.filePath()), script);
  EXPECT_TRUE(setup.isExecutable());
  EXPECT_EQ(PastasSetup(), QStringList{setup.absolutePath()});
  EXPECT_TRUE(SoDoDono(setup.absolutePath())) << S(setup.absolutePath());
  EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/KorvinaSetup.exe")));
}

TEST_F(Atualizacao, DuasFalhasMostramDownloadError) {
  servidor.Route("/downloads/KorvinaSetup.exe", Reply::Status(404));

  Dialogos dialogos;
  AtualizaPrograma(servidor.Url("/downloads/KorvinaSetup.exe"));

  EXPECT_EQ(servidor.RequestCount("/downloads/KorvinaSetup.exe"), 2u);
  EXPECT_EQ(dialogos.vistos.size(), 2);
  EXPECT_EQ(caixas, QStringList{QStringLiteral("Error: Download error")});
  EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/KorvinaSetup.exe")));
  EXPECT_TRUE(PastasSetup().isEmpty());
  EXPECT_TRUE(platform::QuitRequested());
}

TEST_F(Atualizacao, SoAceitaHttps) {
  const QString http = servidor.Url("/downloads/KorvinaSetup.exe").replace(QStringLiteral("https:"), QStringLiteral("http:"));
  AtualizaPrograma(http);

  EXPECT_EQ(servidor.RequestCount(), 0u);
  EXPECT_EQ(caixas, QStringList{QStringLiteral("Error: Download error")});
  EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/KorvinaSetup.exe")));
  EXPECT_TRUE(platform::QuitRequested());
}

// The setup program comes over https at every hop: a redirection to plain
// http is a failed transfer, and nothing is started.
TEST_F(Atualizacao, RedirecionamentoParaHttpNaoIniciaNada) {
  const QString saida = temp.path() + QStringLiteral("/argumentos.txt");
  HttpsServer claro(HttpsServer::Certificate::None);
  claro.Route("/downloads/KorvinaSetup.exe", Reply::Text(ScriptSetup(saida)));
  servidor.Route("/downloads/KorvinaSetup.exe", Reply::Redirect(S(claro.Url("/downloads/KorvinaSetup.exe"))));

  Dialogos dialogos;
  AtualizaPrograma(servidor.Url("/downloads/KorvinaSetup.exe"));

  EXPECT_EQ(S(statusDownload), "ERR");
  EXPECT_EQ(caixas, QStringList{QStringLiteral("Error: Download error")});
  EXPECT_EQ(servidor.RequestCount("/downloads/KorvinaSetup.exe"), 2u);
  EXPECT_EQ(claro.RequestCount(), 0u);
  ASSERT_EQ(dialogos.vistos.size(), 2);
  for (const auto& d : dialogos.vistos) EXPECT_EQ(S(d.textoAoFechar), "Erro no download");
  EXPECT_TRUE(PastasSetup().isEmpty());
  EXPECT_TRUE(platform::QuitRequested());
}

// Another local user plants a link where the setup file is about to be
// created, once the first request has gone out: the download never reaches
// the link's target, and the second attempt fetches the file anew.
TEST_F(Atualizacao, LinkPlantadoOndeOSetupECriadoNaoRecebeODownload) {
  const QString saida = temp.path() + QStringLiteral("/argumentos.txt");
  const QString vitima = alvos.path() + QStringLiteral("/vitima.txt");
  ASSERT_TRUE(Grava(vitima, "conteúdo da vítima"));
  const std::string script = ScriptSetup(saida);
  bool primeiro = true;
  QString plantado;
  servidor.Route("/downloads/KorvinaSetup.exe", [&](const testsupport::RecordedRequest&) {
    if (primeiro) {
      primeiro = false;
      // The first attempt's folder is the only one there now.
      const QStringList pastas = PastasSetup();
      const QString alvo = pastas.value(0) + QStringLiteral("/KorvinaSetup.exe");
      if (pastas.size() == 1 && QFile::link(vitima, alvo)) plantado = alvo;
    }
    return Reply::Text(script);
  });

  AtualizaPrograma(servidor.Url("/downloads/KorvinaSetup.exe"));

  ASSERT_FALSE(plantado.isEmpty()) << "no link was planted";
  EXPECT_EQ(Conteudo(vitima), std::string("conteúdo da vítima"));
  EXPECT_FALSE(QFileInfo(vitima).isExecutable());
  EXPECT_EQ(servidor.RequestCount("/downloads/KorvinaSetup.exe"), 2u);
  EXPECT_TRUE(caixas.isEmpty()) << S(caixas.join(QLatin1Char(',')));
  // The setup program that ran is the one the second attempt downloaded, in
  // a folder of its own.
  const std::optional<QStringList> linhas = EsperaSaida(saida);
  ASSERT_TRUE(linhas);
  ASSERT_EQ(linhas->size(), 2);
  EXPECT_NE(S(QFileInfo(linhas->at(0)).absolutePath()), S(QFileInfo(plantado).absolutePath()));
  EXPECT_TRUE(SoDoDono(QFileInfo(linhas->at(0)).absolutePath()));
  EXPECT_EQ(Conteudo(linhas->at(0)), script);
}

// A setup file that arrived whole but cannot be started is no success.
TEST_F(Atualizacao, SetupQueNaoIniciaMostraDownloadError) {
  const std::pair<const char*, std::string> casos[] = {
      {"texto sem interpretador", "isto não é um programa\n"},
      {"bytes que não são executáveis", Aleatorio(4096)},
  };
  for (const auto& [nome, corpo] : casos) {
    SCOPED_TRACE(nome);
    caixas.clear();
    platform::ResetQuitRequest();
    servidor.ClearRequests();
    servidor.Route("/downloads/KorvinaSetup.exe", Reply::Text(corpo));

    AtualizaPrograma(servidor.Url("/downloads/KorvinaSetup.exe"));

    EXPECT_EQ(S(statusDownload), "OK");
    EXPECT_EQ(servidor.RequestCount("/downloads/KorvinaSetup.exe"), 1u);
    EXPECT_EQ(caixas, QStringList{QStringLiteral("Error: Download error")});
    EXPECT_TRUE(platform::QuitRequested());
    EXPECT_TRUE(PastasSetup().isEmpty());
  }
}

// The setup program is bounded by a cap (1 MiB here, in place of the
// program's 256 MiB) and by the free space of the disk that holds its folder
// (a tmpfs of 4 MiB here). An announced length above either is refused
// before the file is even made; a body without one (or one that never ends)
// stops before it would pass them. Each failed attempt leaves no file and a
// line in the daily log file that says why; a setup program that fills the
// cap exactly still downloads and starts.
TEST_F(Atualizacao, SetupLimitadoPeloTetoEPeloEspacoLivre) {
  EXPECT_EQ(ajustes().limites.setupBytes, qint64{256} * 1024 * 1024);
  constexpr qint64 mib = 1024 * 1024;
  testsupport::DiscoPequeno disco(temp.path(), 4 * mib);
  ASSERT_TRUE(disco.ok()) << S(disco.erro());

  const QString saida = temp.path() + QStringLiteral("/argumentos.txt");
  // A script of exactly 1 MiB: its own lines, then a comment that fills it.
  std::string cheio = ScriptSetup(saida) + "#";
  cheio += std::string(static_cast<std::size_t>(mib) - cheio.size() - 1, 'x') + "\n";
  Reply semTamanho = Reply::Text(cheio);
  semTamanho.framing = Reply::Framing::Chunked;
  Reply acimaDoEspaco = Reply::Text(Aleatorio(6 * mib));
  acimaDoEspaco.framing = Reply::Framing::Chunked;

  enum class Motivo { Nenhum, Teto, Espaco };
  struct Caso {
    const char* nome;
    Reply resposta;
    qint64 teto;
    Motivo motivo;
    bool anunciado;  // refused on its announced length, before the file is made
  };
  const Caso casos[] = {
      {"corpo sem fim, sem tamanho", Reply::Endless(Aleatorio(64 * 1024)), mib, Motivo::Teto, false},
      {"tamanho anunciado acima do teto", Reply::Endless(Aleatorio(64 * 1024), 2 * mib), mib, Motivo::Teto, true},
      {"tamanho anunciado acima do espaço livre", Reply::Endless(Aleatorio(64 * 1024), 8 * mib), 64 * mib,
       Motivo::Espaco, true},
      {"corpo acima do espaço livre, sem tamanho", acimaDoEspaco, 64 * mib, Motivo::Espaco, false},
      {"setup que enche o teto, sem tamanho", semTamanho, mib, Motivo::Nenhum, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Ajustes limitados = ajustes();
    limitados.limites.setupBytes = c.teto;
    DefineAjustes(limitados);
    caixas.clear();
    platform::ResetQuitRequest();
    servidor.ClearRequests();
    QDir(pasta.Path() + QStringLiteral("Logs")).removeRecursively();

    // Every attempt's folder is watched from its request on: whether the
    // setup file was ever made there.
    std::mutex mutex;
    std::vector<std::unique_ptr<testsupport::FolderWatch>> vigias;
    servidor.Route("/downloads/KorvinaSetup.exe", [&](const testsupport::RecordedRequest&) {
      const QStringList pastas = PastasSetup();
      std::lock_guard<std::mutex> lock(mutex);
      if (pastas.size() == 1) vigias.push_back(std::make_unique<testsupport::FolderWatch>(pastas.first()));
      return c.resposta;
    });

    AtualizaPrograma(servidor.Url("/downloads/KorvinaSetup.exe"));
    EXPECT_TRUE(platform::QuitRequested());

    const QStringList falhas = testsupport::TextoDosLogs(pasta.Path()).split(QStringLiteral("\r\n")).filter(
        QStringLiteral("|lgErro|Atualização|Download da nova versão falhou: "));
    if (c.motivo == Motivo::Nenhum) {
      EXPECT_EQ(S(statusDownload), "OK");
      EXPECT_TRUE(caixas.isEmpty()) << S(caixas.join(QLatin1Char(',')));
      EXPECT_TRUE(falhas.isEmpty()) << S(falhas.join(QLatin1Char('\n')));
      const std::optional<QStringList> linhas = EsperaSaida(saida);
      ASSERT_TRUE(linhas);
      ASSERT_EQ(linhas->size(), 2);
      EXPECT_EQ(S(linhas->at(1)), "/silent");
      EXPECT_EQ(Conteudo(linhas->at(0)), cheio);
      QDir(QFileInfo(linhas->at(0)).absolutePath()).removeRecursively();
      QFile::remove(saida);
      continue;
    }

    EXPECT_EQ(S(statusDownload), "ERR");
    EXPECT_EQ(caixas, QStringList{QStringLiteral("Error: Download error")});
    EXPECT_EQ(servidor.RequestCount("/downloads/KorvinaSetup.exe"), 2u);
    EXPECT_TRUE(PastasSetup().isEmpty());
    ASSERT_EQ(falhas.size(), 2) << S(testsupport::TextoDosLogs(pasta.Path()));
    for (const QString& linha : falhas) {
      if (c.motivo == Motivo::Teto) {
        EXPECT_TRUE(linha.endsWith(QStringLiteral("file longer than %1 bytes").arg(c.teto))) << S(linha);
        continue;
      }
      const std::optional<testsupport::SemEspaco> m = testsupport::LeSemEspaco(linha);
      ASSERT_TRUE(m) << S(linha);
      EXPECT_EQ(m->peloMenos, !c.anunciado) << S(linha);
      EXPECT_GT(m->precisa, m->livre) << S(linha);
      EXPECT_LE(m->livre, 4 * mib) << S(linha);
    }

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(vigias.size(), 2u);
    for (const auto& vigia : vigias) {
      ASSERT_TRUE(vigia->IsValid());
      vigia->Stop();
      bool feito = false;
      for (const auto& mudanca : vigia->Changes()) {
        if (mudanca.name == QLatin1String("KorvinaSetup.exe") && mudanca.Appeared()) feito = true;
      }
      EXPECT_EQ(feito, !c.anunciado);
    }
  }
}

// No private folder can be made below the temporary folder: nothing is
// fetched, and after the second attempt "Download error".
TEST_F(Atualizacao, SemPastaPropriaNadaEBaixado) {
  servidor.Route("/downloads/KorvinaSetup.exe", Reply::Text("#!/bin/sh\n"));
  const QString arquivo = temp.path() + QStringLiteral("/nao-e-pasta");
  ASSERT_TRUE(Grava(arquivo, "x"));
  qputenv("TMPDIR", QFile::encodeName(arquivo));

  Dialogos dialogos;
  AtualizaPrograma(servidor.Url("/downloads/KorvinaSetup.exe"));

  EXPECT_EQ(servidor.RequestCount(), 0u);
  EXPECT_TRUE(dialogos.vistos.isEmpty());
  EXPECT_EQ(caixas, QStringList{QStringLiteral("Error: Download error")});
  EXPECT_TRUE(platform::QuitRequested());
}

}  // namespace
