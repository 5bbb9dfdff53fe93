/*
 * Builds the options window and its behaviour. The constructor lays out one tab page with four
 * option boxes and two action buttons, puts a save button under the pager, fixes the tab order,
 * wires the buttons and then calls FormCreate, which centres the window on the primary screen.
 * setVisible moves the window onto the main window's monitor before it is shown. The window
 * reaches the main window only through the global frmPrincipal: saving asks it to store the
 * configuration, then hides this window.
 */
#include "app/forms/TfrmConfig.h"

#include <QGuiApplication>
#include <QScreen>

#include "VarozI/Comum.h"
#include "VarozI/Dialogo.h"
#include "VarozI/Limpeza.h"
#include "app/forms/TfrmPrincipal.h"
#include "platform/monitors.h"
#include "platform/shell.h"

namespace {

// Every option box is made the same way: placed at x 14, 499 wide and 26 high, under the given
// top, named for lookup and unchecked. The constructor puts them 35 apart (13, 48, 83, 118), and
// the two page buttons carry on that step at 153 and 188.
platform::CheckBox* Opcao(QWidget* pai, const char* nome, const QString& texto, int topo) {
  auto* c = new platform::CheckBox(texto, pai);
  c->setObjectName(QString::fromLatin1(nome));
  c->setGeometry(14, topo, 499, 26);
  c->setChecked(false);
  return c;
}

// The place on `destino` at the same offset from its top-left corner as the
// window has from that of `origem`, pulled back so that the window's right and
// bottom edges stay on `destino`.
QPoint PosicaoNoMonitor(const QRect& janela, const QRect& origem, const QRect& destino) {
  // Example: a window at (1500, 600), 518 x 428, moved from a monitor at (0, 0) to one at (1920,
  // 0), 1280 x 720, first lands at (3420, 600). Its right edge, 3938, passes 3200, so x becomes
  // 2682. Its bottom edge, 1028, passes 720, so y becomes 292.
  QPoint p = janela.topLeft() - origem.topLeft() + destino.topLeft();
  const int direita = destino.left() + destino.width();
  const int baixo = destino.top() + destino.height();
  if (p.x() + janela.width() > direita) p.setX(direita - janela.width());
  if (p.y() + janela.height() > baixo) p.setY(baixo - janela.height());
  return p;
}

}  // namespace

// The window flags leave out the minimise and maximise buttons, and setFixedSize stops resizing,
// so the 518 x 428 layout below always fits.
TfrmConfig::TfrmConfig(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("frmConfig"));
  setWindowTitle(QStringLiteral("Configuração"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  QFont fonte(QStringLiteral("Segoe UI"));
  fonte.setPixelSize(12);
  setFont(fonte);
  setFixedSize(518, 428);

  pg = new QTabWidget(this);
  pg->setObjectName(QStringLiteral("pg"));
  pg->setGeometry(0, 0, 518, 388);
  pg->setMovable(false);
  pg->setStyleSheet(QStringLiteral(
      "QTabWidget::pane { background: rgb(50,49,48); border: 1px solid rgb(50,49,48); }"
      "QTabWidget::tab-bar { left: 4px; }"
      "QTabBar::tab { background: rgb(50,49,48); color: white; font: bold 12px 'Segoe UI';"
      " padding: 5px 12px; border-bottom: 1px solid white; }"
      "QTabBar::tab:hover { background: rgb(72,70,68); }"
      "QWidget#pgGeral { background: rgb(50,49,48); }"
      "QCheckBox { color: white; }"));
  // The object name gives the page's background rule in the pager's style sheet something to
  // match. WA_StyledBackground makes a plain QWidget paint that background.
  pgGeral = new QWidget;
  pgGeral->setObjectName(QStringLiteral("pgGeral"));
  pgGeral->setAttribute(Qt::WA_StyledBackground, true);
  pg->addTab(pgGeral, QStringLiteral("Opções gerais"));

  chkcfg_plataformaok = Opcao(pgGeral, "chkcfg_plataformaok",
      QStringLiteral("Não atualizar enquanto Profit/Vector/BlackArrow estiver em execução (recomendável)"), 13);
  chkcfg_pataformaexec = Opcao(pgGeral, "chkcfg_pataformaexec",
      QStringLiteral("Executar automaticamente a Plataforma ao final caso todas as estratégias forem ativadas"), 48);
  chkcfg_fecharfinal = Opcao(pgGeral, "chkcfg_fecharfinal",
      QStringLiteral("Fechar o Korvina automaticamente caso todas as estratégias forem ativadas"), 83);
  chkcfg_compacto = Opcao(pgGeral, "chkcfg_compacto", QStringLiteral("Modo compacto"), 118);
  PngBitBtn1 = new platform::ImageButton(pgGeral, QStringLiteral("Abrir pasta de Logs"), QStyle::SP_DirOpenIcon);
  PngBitBtn1->setObjectName(QStringLiteral("PngBitBtn1"));
  PngBitBtn1->setGeometry(14, 153, 211, 23);
  PngBitBtn2 = new platform::ImageButton(pgGeral, QStringLiteral("Excluir arquivos temporários"), QStyle::SP_TrashIcon);
  PngBitBtn2->setObjectName(QStringLiteral("PngBitBtn2"));
  PngBitBtn2->setGeometry(14, 188, 211, 23);

  // Under the pager's style sheet the page and its controls do not take the
  // window's font by themselves.
  pgGeral->setFont(fonte);
  for (QWidget* filho : pgGeral->findChildren<QWidget*>()) filho->setFont(fonte);

  btnSave = new platform::ImageButton(this, QStringLiteral("Salvar e fechar"), QStyle::SP_DialogSaveButton);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setGeometry(186, 394, 145, 30);

  // Tab goes from "Salvar e fechar" to the pager, then through its page.
  setTabOrder(btnSave, pg);
  setTabOrder(pg, PngBitBtn1);
  setTabOrder(PngBitBtn1, chkcfg_plataformaok);
  setTabOrder(chkcfg_plataformaok, chkcfg_pataformaexec);
  setTabOrder(chkcfg_pataformaexec, chkcfg_fecharfinal);
  setTabOrder(chkcfg_fecharfinal, PngBitBtn2);
  setTabOrder(PngBitBtn2, chkcfg_compacto);

  // Each slot is reached through a lambda, because these are plain member functions and not
  // declared as slots.
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(PngBitBtn1, &QPushButton::clicked, this, [this] { PngBitBtn1Click(); });
  connect(PngBitBtn2, &QPushButton::clicked, this, [this] { PngBitBtn2Click(); });
  // Runs after every child exists, so the outer geometry it measures is the finished window's.
  FormCreate();
}

void TfrmConfig::FormCreate() {
  // Centred on the primary screen's full size (not its work area), frame
  // included; the screen's own corner is not added.
  if (const QScreen* tela = QGuiApplication::primaryScreen()) {
    const QSize s = tela->size();
    const QSize fora = platform::OuterGeometry(this).size();
    // Example: on a 1920 x 1080 screen, an outer size of 530 x 460 gives move(695, 310).
    move((s.width() - fora.width()) / 2, (s.height() - fora.height()) / 2);
  }
}

void TfrmConfig::setVisible(bool visible) {
  // This only acts when the window goes from hidden to shown and the main window exists. Hiding
  // it, or showing it again while it is already visible, never moves it.
  if (visible && !isVisible() && frmPrincipal) {
    const QRect fora = platform::OuterGeometry(this);
    const QScreen* meu = platform::ScreenHolding(fora);
    const QScreen* principal = platform::ScreenHolding(platform::OuterGeometry(frmPrincipal));
    // Nothing moves when either outer rectangle lies on no screen, or when both lie on the same
    // one.
    if (meu && principal && meu != principal) move(PosicaoNoMonitor(fora, meu->geometry(), principal->geometry()));
  }
  QWidget::setVisible(visible);
}

void TfrmConfig::btnSaveClick() {
  // The main window saves the settings, with true passed as salvar. The window is only hidden, not
  // destroyed, so the boxes keep their state for the next time it is shown.
  if (frmPrincipal) frmPrincipal->SalvaConfig(true);
  hide();
}

// The folder name is appended straight to caminhoexe, so caminhoexe must end in a separator for
// this to name a folder inside it.
void TfrmConfig::PngBitBtn1Click() { platform::OpenWithDesktop(caminhoexe + QStringLiteral("Logs")); }

void TfrmConfig::PngBitBtn2Click() {
  // The same rule applies to these three folders, which all sit under caminhoexe. The message
  // below comes after the three calls and does not look at what they answered.
  ApagaPasta(caminhoexe + QStringLiteral("par"));
  ApagaPasta(caminhoexe + QStringLiteral("temp"));
  ApagaPasta(caminhoexe + QStringLiteral("KVN"));
  Mensagem(1, QStringLiteral("Limpeza de arquivos"), QStringLiteral("Limpeza de arquivos temporários concluída"));
}
