// The message dialogs, on real widgets: buttons, results, look and size, and
// the progress dialog's non-modal use.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "VarozI/Comum.h"
#include "VarozI/Dialogo.h"
#include "platform/smooth_dialog.h"

using platform::SmoothMessageDialog;

namespace {

// The style stores these as packed values with blue in the high byte and red in the low one: 184,
// 88, 58 pack to 0xB8583A.
const QColor kAzul(58, 88, 184);       // 0xB8583A
const QColor kAzulFoco(0, 88, 184);    // 0xB85800

// The dialog's buttons, left to right.
std::vector<QPushButton*> Botoes(SmoothMessageDialog& dlg) {
  std::vector<QPushButton*> v;
  for (auto* b : dlg.findChildren<QPushButton*>()) {
    if (b->isVisibleTo(&dlg)) v.push_back(b);
  }
  // Sorting by x in dialog coordinates makes index 0 the leftmost button, which Responde's button
  // number and the expected caption lists rely on.
  std::sort(v.begin(), v.end(), [&](QPushButton* a, QPushButton* b) {
    return a->mapTo(&dlg, QPoint()).x() < b->mapTo(&dlg, QPoint()).x();
  });
  return v;
}

QStringList Legendas(SmoothMessageDialog& dlg) {
  QStringList l;
  for (auto* b : Botoes(dlg)) l << b->text();
  return l;
}

// Colour painted inside a button, away from its text.
QColor CorDoBotao(QPushButton* b) {
  return b->grab().toImage().pixelColor(4, b->height() / 2);
}

// Colour painted in the text area, away from the text.
QColor CorDoFundo(SmoothMessageDialog& dlg) {
  auto* texto = dlg.findChild<QLabel*>(QStringLiteral("htmlText"));
  // The label's (2,2) is mapped into dialog coordinates because the pixel is read from a grab of
  // the whole dialog.
  const QPoint p = texto->mapTo(&dlg, QPoint(2, 2));
  return dlg.grab().toImage().pixelColor(p);
}

// Snapshot of one shown dialog, filled by the hook that Responde installs.
struct Visto {
  QStringList legendas;
  QString texto;
  QSize tamanho;
  QRect janela;
  QColor fundo;
  std::vector<QColor> cores;
  QString fonteTitulo, fonteTexto;
  int alturaTitulo = 0, alturaTexto = 0;
};

class Dialogo : public ::testing::Test {
 protected:
  void TearDown() override {
    // Hooks and the global language and style flags outlive a test, so they are put back: no
    // answer or shown hook, headless answers on, Portuguese captions and the dark style.
    SmoothMessageDialog::SetModalAnswerHook({});
    SmoothMessageDialog::SetShownHook({});
    SmoothMessageDialog::SetHeadlessAnswers(true);
    emIngles = 0;
    estiloClaro = 0;
  }

  // Answers the next modal dialog by clicking its button number `botao`
  // (0-based), recording what it showed.
  void Responde(int botao) {
    // The hook stands in for the modal loop: what it returns becomes the dialog's result, and it
    // stays installed until replaced or cleared in TearDown.
    SmoothMessageDialog::SetModalAnswerHook([this, botao](SmoothMessageDialog& dlg) {
      dlg.activateWindow();  // the focus shows once the window is active
      // Lets the activation be processed before anything is grabbed, so the focused button is
      // painted in its focus colour.
      QCoreApplication::processEvents();
      visto_.legendas = Legendas(dlg);
      visto_.texto = dlg.findChild<QLabel*>(QStringLiteral("htmlText"))->text();
      visto_.tamanho = dlg.size();
      visto_.janela = dlg.frameGeometry();
      visto_.fundo = CorDoFundo(dlg);
      for (auto* b : Botoes(dlg)) visto_.cores.push_back(CorDoBotao(b));
      const auto* titulo = dlg.findChild<QLabel*>(QStringLiteral("caption"));
      const auto* texto = dlg.findChild<QLabel*>(QStringLiteral("htmlText"));
      visto_.fonteTitulo = titulo->font().family();
      visto_.alturaTitulo = titulo->font().pixelSize();
      visto_.fonteTexto = texto->font().family();
      visto_.alturaTexto = texto->font().pixelSize();
      const auto botoes = Botoes(dlg);
      // A button number past the last returns -100 without clicking anything.
      if (botao >= int(botoes.size())) return -100;
      botoes[botao]->click();
      // The click sets the dialog's result, which the hook passes back: 1 for the first button and
      // 2 for the second in these cases.
      return dlg.result();
    });
  }

  Visto visto_;
};

TEST_F(Dialogo, BotoesEResultadosPorTipo) {
  struct Caso {
    int tipo;
    int ingles;
    int clique;
    QStringList legendas;
    int resultado;
  };
  // Types 0, 1 and 3 show only OK, and type 2 adds a second button whose caption emIngles switches
  // to "Cancel"; the result is the clicked button's number counted from 1.
  const Caso casos[] = {
      {1, 0, 0, {"OK"}, 1},
      {0, 0, 0, {"OK"}, 1},
      {3, 1, 0, {"OK"}, 1},
      {2, 0, 0, {"OK", "Cancelar"}, 1},
      {2, 0, 1, {"OK", "Cancelar"}, 2},
      {2, 1, 1, {"OK", "Cancel"}, 2},
  };
  for (const auto& c : casos) {
    // Cleared per case because cores is appended to.
    visto_ = {};
    emIngles = c.ingles;
    Responde(c.clique);
    EXPECT_EQ(Mensagem(c.tipo, QStringLiteral("Título"), QStringLiteral("Texto")), c.resultado)
        << "tipo " << c.tipo << " ingles " << c.ingles;
    EXPECT_EQ(visto_.legendas, c.legendas) << "tipo " << c.tipo << " ingles " << c.ingles;
  }
}

TEST_F(Dialogo, TextoVazioTamanhoMinimoECentro) {
  Responde(0);
  EXPECT_EQ(Mensagem(1, QString(), QString()), 1);
  // The text label puts one <br> before the message and one after, so even an empty message yields
  // "<br><br>".
  EXPECT_EQ(visto_.texto, QStringLiteral("<br><br>"));
  EXPECT_GE(visto_.tamanho.width(), 250);
  EXPECT_GE(visto_.tamanho.height(), 100);
  const QPoint centro = QGuiApplication::primaryScreen()->availableGeometry().center();
  // The frame is centred on the primary screen's available area, allowing 2 pixels of rounding in
  // x plus y.
  EXPECT_LE((visto_.janela.center() - centro).manhattanLength(), 2);

  Responde(0);
  Mensagem(1, QStringLiteral("Erro"), QStringLiteral("linha 1<br><b>linha 2</b>"));
  EXPECT_EQ(visto_.texto, QStringLiteral("<br>linha 1<br><b>linha 2</b><br>"));
}

TEST_F(Dialogo, EstiloEscuroEClaro) {
  Visto vistos[2];
  for (int claro = 0; claro < 2; ++claro) {
    visto_ = {};
    // Pass 0 is the dark style and pass 1 the light one; Responde(1) clicks the second button,
    // hence result 2.
    estiloClaro = claro;
    Responde(1);
    EXPECT_EQ(Mensagem(2, QStringLiteral("Título"), QStringLiteral("Texto")), 2);
    vistos[claro] = visto_;
  }
  EXPECT_LT(vistos[0].fundo.lightness(), 96) << vistos[0].fundo.name().toStdString();
  EXPECT_GT(vistos[1].fundo.lightness(), 160) << vistos[1].fundo.name().toStdString();
  for (const auto& v : vistos) {
    EXPECT_EQ(v.fonteTitulo, QStringLiteral("Tahoma"));
    EXPECT_EQ(v.alturaTitulo, 13);
    EXPECT_EQ(v.fonteTexto, QStringLiteral("Tahoma"));
    EXPECT_EQ(v.alturaTexto, 12);
    ASSERT_EQ(v.cores.size(), 2u);
    // "OK" has the focus, "Cancelar" not.
    EXPECT_EQ(v.cores[0], kAzulFoco) << v.cores[0].name().toStdString();
    EXPECT_EQ(v.cores[1], kAzul) << v.cores[1].name().toStdString();
    EXPECT_EQ(v.janela.center(), vistos[0].janela.center());
  }
}

TEST_F(Dialogo, EstiloAntesDosBotoesNaoOsColore) {
  SmoothMessageDialog dlg;
  dlg.buttons.append({QStringLiteral("Antes"), 1, true});
  // EstiloDialogo colours only the buttons already in the list when it runs; a button appended
  // afterwards keeps kStyleButtonColor in both states.
  EstiloDialogo(dlg);
  dlg.buttons.append({QStringLiteral("Depois"), 2, true});
  EXPECT_EQ(dlg.buttons[0].color, 0xB8583Au);
  EXPECT_EQ(dlg.buttons[0].colorFocused, 0xB85800u);
  EXPECT_EQ(dlg.buttons[1].color, platform::kStyleButtonColor);
  EXPECT_EQ(dlg.buttons[1].colorFocused, platform::kStyleButtonColor);

  std::vector<QColor> cores;
  SmoothMessageDialog::SetModalAnswerHook([&](SmoothMessageDialog& d) {
    for (auto* b : Botoes(d)) {
      // Focus is cleared before grabbing so each button shows its unfocused colour; the later
      // button is then painted in neither blue.
      b->clearFocus();
      cores.push_back(CorDoBotao(b));
    }
    return 7;
  });
  // The hook's 7 becomes ExecuteDialog's result, and the dialog is closed once it returns.
  EXPECT_EQ(dlg.ExecuteDialog(), 7);
  EXPECT_FALSE(dlg.IsOpen());
  ASSERT_EQ(cores.size(), 2u);
  EXPECT_EQ(cores[0], kAzul);
  EXPECT_NE(cores[1], kAzul);
  EXPECT_NE(cores[1], kAzulFoco);
}

// The real modal loop: the dialog blocks until a button is pressed.
TEST_F(Dialogo, ModalEsperaOClique) {
  SmoothMessageDialog::SetHeadlessAnswers(false);
  int mostrados = 0;
  SmoothMessageDialog::SetShownHook([&](SmoothMessageDialog& dlg) {
    ++mostrados;
    // The zero-delay timer fires only once the modal loop processes events, so clicking the last
    // button, "Cancelar", ends that loop with 2.
    QTimer::singleShot(0, &dlg, [&dlg] { Botoes(dlg).back()->click(); });
  });
  EXPECT_EQ(Mensagem(2, QStringLiteral("Pergunta"), QStringLiteral("Continuar?")), 2);
  EXPECT_EQ(mostrados, 1);
  SmoothMessageDialog::SetHeadlessAnswers(true);
}

TEST_F(Dialogo, SemTelaRespondeOPrimeiroBotao) {
  EXPECT_EQ(Mensagem(2, QStringLiteral("Pergunta"), QStringLiteral("Continuar?")), 1);
}

TEST_F(Dialogo, FalhaAoMostrarEEngolida) {
  // A throwing hook stands for a dialog that fails to show; Mensagem does not let the exception
  // out and returns neither button's number.
  SmoothMessageDialog::SetModalAnswerHook([](SmoothMessageDialog&) -> int { throw std::runtime_error("x"); });
  const int r = Mensagem(1, QStringLiteral("Título"), QStringLiteral("Texto"));
  EXPECT_NE(r, 1);
  EXPECT_NE(r, 2);
}

TEST_F(Dialogo, NaoModalVoltaNaHoraEFechaSoAberto) {
  SmoothMessageDialog dlg;
  dlg.modal = false;
  dlg.caption = QStringLiteral("Download");
  dlg.htmlText = QStringLiteral("Baixando");
  EstiloDialogo(dlg);
  dlg.CloseDialog();  // never shown: nothing happens
  EXPECT_FALSE(dlg.IsOpen());
  int mostrados = 0;
  SmoothMessageDialog::SetShownHook([&](SmoothMessageDialog&) { ++mostrados; });
  // A non-modal dialog returns 0 at once and stays shown, with no buttons.
  EXPECT_EQ(dlg.ExecuteDialog(), 0);
  EXPECT_EQ(mostrados, 1);
  EXPECT_TRUE(dlg.IsOpen());
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(Botoes(dlg).empty());
  dlg.caption = QStringLiteral("Erro!");
  dlg.htmlText = QStringLiteral("Erro no download");
  // Refresh copies the changed caption and htmlText fields into the labels.
  dlg.Refresh();
  EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("caption"))->text(), QStringLiteral("Erro!"));
  EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("htmlText"))->text(), QStringLiteral("Erro no download"));
  dlg.CloseDialog();
  EXPECT_FALSE(dlg.IsOpen());
  EXPECT_FALSE(dlg.isVisible());
  dlg.CloseDialog();
  EXPECT_FALSE(dlg.IsOpen());
}

TEST_F(Dialogo, FechaSozinhoAoAtingirOMaximo) {
  struct Caso {
    bool autoFecha;
    std::vector<std::pair<double, double>> relatos;  // maximum, value
    bool abertoNoFim;
  };
  // With autoClose, a value that reaches the maximum closes the dialog: 4096 against 1000 closes,
  // 4096 against 10000 stays open until 10000 arrives, and a maximum of 0 closes on the first
  // report; without autoClose the dialog stays open.
  const Caso casos[] = {
      {true, {{1000, 4096}}, false},
      {true, {{10000, 4096}}, true},
      {true, {{10000, 4096}, {10000, 10000}}, false},
      {true, {{0, 4096}}, false},  // no length announced: the first report closes it
      {false, {{10000, 10000}}, true},
  };
  for (const auto& c : casos) {
    SmoothMessageDialog dlg;
    dlg.modal = false;
    dlg.autoClose = c.autoFecha;
    EstiloDialogo(dlg);
    EXPECT_EQ(dlg.progressMaximum, 100);
    EXPECT_EQ(dlg.progressValue, 0);
    dlg.ExecuteDialog();
    ASSERT_TRUE(dlg.IsOpen());
    for (const auto& [maximo, valor] : c.relatos) {
      dlg.SetProgressMaximum(maximo);
      dlg.SetProgressValue(valor);
    }
    EXPECT_EQ(dlg.IsOpen(), c.abertoNoFim) << "relatos " << c.relatos.size() << " max " << c.relatos[0].first;
  }
}

}  // namespace
