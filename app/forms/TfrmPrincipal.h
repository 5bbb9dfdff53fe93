#pragma once
// The main window: logo, "Atualizar" and "Opções", the compact strip, the log
// view and the administrator panel.
#include <QDateTime>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "VarozI/Log.h"
#include "app/Estrategia.h"
#include "platform/widgets.h"

class ArmazemConfig;
class TfrmConfig;

// Globals of the main window's unit.
extern bool modoCompacto;
extern QStringList logosVerificados;
class TfrmPrincipal;
extern TfrmPrincipal* frmPrincipal;
extern TfrmConfig* frmConfig;

class TfrmPrincipal : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmPrincipal(QWidget* parent = nullptr);
  ~TfrmPrincipal() override;

  // Components.
  platform::Panel* pnlTop;
  QLabel* imgLogo;
  platform::ImageButton* btnAtualiza;
  platform::ImageButton* btnConfig;
  platform::Panel* pnlCompacto;
  QLabel* lblKVN;
  platform::SmoothProgressBar* pb;
  platform::Panel* pnlClient;
  platform::HtmlListBox* mmLog;
  platform::Panel* pnlMaster;
  QLabel* lblAdministrador;
  platform::ComboBox* cbEstrategias;
  QLabel* lblEnviar;
  platform::FileNameEdit* edtArquivo;

  // Fields.
  QString caminhokvn;   // strategy folder, ending in '/'
  QString versaos;      // the program's version text
  QString exeProfit;    // first platform executable found
  QDateTime horaAtualiza;
  std::unique_ptr<ArmazemConfig> armazem;  // the configuration store

  // Start-up, layout and closing.
  void FormCreate();
  void FormClose();
  void MostraPrincipal();
  void LayoutCompacto();

  // Log view.
  void LogarKVN(const QString& logMsg, quint32 cor, tipoLog lgtipo);
  void mmLogClick();

  // Configuration store.
  void IniciaBD();
  void SalvaConfig(bool salvar);
  void btnConfigClick();

  // Update run.
  void Atualiza();
  void btnAtualizaClick();
  bool DownloadEstrategia(TEstrategia& e);
  bool AtivaEstrategia(TEstrategia esttemp, int tentativa);
  void pProfit(const QString& arquivo);
  QString Versao(int nversao) const;

  // Publishing and the partner logo.
  void cbEstrategiasChange();
  void edtArquivoChange();
  void AtualizaLogo();

  // Whether an update run is under way (a press of "Atualizar" meanwhile is ignored).
  bool atualizando = false;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void MontaComponentes();
};

// "#RRGGBB" of a 32-bit colour value (red in the low byte).
QString CorHTML(quint32 cor);
