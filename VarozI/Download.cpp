#include "VarozI/Download.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <memory>

#include "VarozI/Ajustes.h"
#include "VarozI/Campos.h"
#include "VarozI/Comum.h"
#include "VarozI/Dialogo.h"
#include "VarozI/Espera.h"
#include "VarozI/Log.h"
#include "platform/application.h"
#include "platform/http_client.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/shell.h"
#include "platform/smooth_dialog.h"

platform::SmoothMessageDialog* dlgDownload = nullptr;

namespace {

// Keeps dlgDownload pointing at the dialog only while the transfer runs.
class DialogoDaTransferencia {
 public:
  explicit DialogoDaTransferencia(platform::SmoothMessageDialog& dlg) { dlgDownload = &dlg; }
  ~DialogoDaTransferencia() { dlgDownload = nullptr; }
  DialogoDaTransferencia(const DialogoDaTransferencia&) = delete;
  DialogoDaTransferencia& operator=(const DialogoDaTransferencia&) = delete;
};

bool AlgoNoCaminho(const QString& caminho) {
  const QFileInfo info(caminho);
  return info.exists() || info.isSymLink();
}

// Why the transfer failed goes to motivo; it stays empty after a success.
void Transfere(const QString& endereco, const QString& destino, qint64 limiteBytes, int limiteSegundos,
               platform::BlockingWork& espera, QString& motivo) {
  platform::HttpOptions opcoes;
  opcoes.caFile = ajustes().servico.certificados;
  // A transfer that crawls, steadily or in bursts, would hold the program
  // for good.
  opcoes.windowSeconds = ajustes().limites.downloadJanelaSegundos;
  opcoes.windowMinBytes = ajustes().limites.downloadBytesPorJanela;
  opcoes.totalSeconds = limiteSegundos;
  opcoes.maxBodyBytes = limiteBytes;
  // A transfer that starts on https stays on https, whatever it is redirected to.
  opcoes.httpsOnly = QUrl(endereco).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
  // The windows stay painted while the transfer runs, also while it connects.
  opcoes.keepGoing = [&espera] { return espera.Pump(); };
  const platform::DownloadResult r =
      platform::HttpDownload(endereco, destino, opcoes, [](quint64 recebidos, quint64 total) {
        Eventos::wCopyProgress(1, recebidos, total);
      });
  using Resultado = platform::DownloadResult::Outcome;
  if (r.outcome != Resultado::Completed) {
    motivo = r.outcome == Resultado::HttpStatus ? QStringLiteral("HTTP ") + r.error : r.error;
  }
  switch (r.outcome) {
    case Resultado::Completed:
      break;
    case Resultado::HttpStatus:
      Eventos::wCopyErro(static_cast<int>(r.status));
      break;
    case Resultado::CannotCreate:
    case Resultado::NetworkError:
    case Resultado::TooLarge:
    case Resultado::NoSpace:
      // A server that cannot be reached, a redirection away from https, a
      // transfer too slow or too long, a body cut short, or one too large
      // for its bound or for the disk is a failure too: "OK" has to mean
      // that the whole file is there.
      Eventos::wCopyErro(3);
      break;
    case Resultado::WriteError:
    case Resultado::Aborted:
      // Breaks the transfer off without its end event (and, for a program
      // that is closing, without failure texts or a pause).
      if (dlgDownload) dlgDownload->CloseDialog();
      statusDownload = QStringLiteral("ERR");
      return;
  }
  Eventos::wCopyDone();
}

}  // namespace

void Eventos::wCopyProgress(int /*fileidx*/, quint64 size, quint64 totsize) {
  if (!dlgDownload) return;
  dlgDownload->SetProgressMaximum(static_cast<double>(totsize));
  dlgDownload->SetProgressValue(static_cast<double>(size));
}

void Eventos::wCopyDone() {
  if (dlgDownload) dlgDownload->CloseDialog();
  if (statusDownload != QLatin1String("ERR")) statusDownload = QStringLiteral("OK");
}

void Eventos::wCopyErro(int /*ErrorCode*/) {
  if (dlgDownload) {
    dlgDownload->caption = QStringLiteral("Erro!");
    dlgDownload->htmlText = QStringLiteral("Erro no download");
    dlgDownload->Refresh();
    if (dlgDownload->IsOpen()) dlgDownload->repaint();
  }
  // The failure stays on screen; nothing else is handled meanwhile.
  QThread::sleep(5);
  if (dlgDownload) dlgDownload->CloseDialog();
  statusDownload = QStringLiteral("ERR");
}

int BaixaArquivo(const QString& endereco, const QString& destino, const QString& textoDialogo,
                 bool mostraDialogo, qint64 limiteBytes, int limiteSegundos, QString* motivo) {
  QString porque;
  try {
    if (AlgoNoCaminho(destino)) {
      QFile::remove(destino);
      if (AlgoNoCaminho(destino)) {
        if (motivo) *motivo = QStringLiteral("the file already at the target cannot be deleted");
        return 0;
      }
    }
    statusDownload = QStringLiteral("INI");

    // Ends after the dialog: a close asked for during the transfer runs last.
    platform::BlockingWork espera;
    platform::SmoothMessageDialog dlg;
    dlg.caption = QStringLiteral("Download");
    dlg.progressVisible = true;
    dlg.htmlText = textoDialogo;
    dlg.modal = false;
    EstiloDialogo(dlg);
    DialogoDaTransferencia emUso(dlg);
    if (mostraDialogo) dlg.ExecuteDialog();

    Transfere(endereco, destino, limiteBytes, limiteSegundos, espera, porque);
  } catch (const std::exception& e) {
    statusDownload = QStringLiteral("ERR");
    porque = QString::fromLocal8Bit(e.what());
  } catch (...) {
    statusDownload = QStringLiteral("ERR");
    porque = QStringLiteral("unexpected error");
  }
  if (motivo) *motivo = porque;
  return 0;
}

void VersaoArquivo(quint16& maior, quint16& menor, quint16& release, quint16& build) {
  maior = KORVINA_VERSAO_MAIOR;
  menor = KORVINA_VERSAO_MENOR;
  release = KORVINA_VERSAO_RELEASE;
  build = KORVINA_VERSAO_BUILD;
}

QString TextoVersao(quint16 maior, quint16 menor) {
  return QString::number(maior) + (menor < 10 ? QStringLiteral(".0") : QStringLiteral(".")) +
         QString::number(menor);
}

QString VersaoPrograma() {
  quint16 maior = 0, menor = 0, release = 0, build = 0;
  VersaoArquivo(maior, menor, release, build);
  return TextoVersao(maior, menor);
}

namespace {

void AguardaFimDaTransferencia() {
  do {
    Aguarda(100);
  } while (statusDownload == QLatin1String("INI"));
}

// Whoever saw "Download error" finds why in the daily log file.
// The text is plain: a server's reason phrase stays as it came.
void RegistraFalha(const QString& texto) { GravaLogTexto(lgErro, QStringLiteral("Atualização"), texto, true); }

}  // namespace

void AtualizaPrograma(const QString& endereco) {
  const QString arquivo = PegaCampo(endereco, ContaOcorrencias(QStringLiteral("/"), endereco) + 1, QStringLiteral("/"));
  const QString texto = emIngles ? QStringLiteral("Download - new version") : QStringLiteral("Download da nova versão");

  // A program that is about to be run comes only over verified HTTPS, every
  // redirection included, into a folder that only this user can enter, made
  // new for each attempt: nobody else can put or swap anything there.
  std::unique_ptr<platform::PrivateFolder> pasta;
  QString destino;
  // Only a transfer made here may count as success, never the state that an
  // earlier download left.
  auto tentativa = [&] {
    pasta.reset();  // the failed attempt's folder goes first
    pasta = std::make_unique<platform::PrivateFolder>(platform::TempFolder(), QStringLiteral("korvina-setup-"));
    destino = pasta->Path() + QLatin1Char('/') + arquivo;
    statusDownload.clear();
    QString motivo = QStringLiteral("cannot make a private folder below ") + platform::TempFolder();
    // A sender that never ends fills neither the disk nor the folder: the
    // cap and the free space of that disk bound the file.
    if (pasta->IsValid()) BaixaArquivo(endereco, destino, texto, true, ajustes().limites.setupBytes, 0, &motivo);
    AguardaFimDaTransferencia();
    const bool ok = statusDownload == QLatin1String("OK");
    if (!ok) RegistraFalha(QStringLiteral("Download da nova versão falhou: ") + motivo);
    return ok;
  };
  bool baixou = false;
  if (QUrl(endereco).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
    baixou = tentativa();
    if (!baixou) {
      Aguarda(3000);
      baixou = tentativa();
    }
  } else {
    RegistraFalha(QStringLiteral("Download da nova versão recusado: o endereço precisa ser https"));
  }

  bool iniciou = false;
  if (baixou) {
    QFile::setPermissions(destino, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    iniciou = platform::StartProgram(destino, {QStringLiteral("/silent")});
    // The setup program runs on from its folder after the program has ended.
    if (iniciou) pasta->Keep();
    else RegistraFalha(QStringLiteral("O programa de instalação baixado não pôde ser iniciado"));
  }
  // Also when the file came but cannot be started (not a program, start refused).
  if (!iniciou) platform::ShowErrorBox(QStringLiteral("Error"), QStringLiteral("Download error"));
  platform::RequestQuit();
}
