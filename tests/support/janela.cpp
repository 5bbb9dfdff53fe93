/*
 * Test harness for the main window. JanelaTeste writes a korvina.ini into a temporary program
 * folder, points the platform layer and APPDATA at temporary folders, and swaps the exit, dialog,
 * error-box and desktop-opener hooks for recorders; its destructor undoes each of these.
 * LinhaDeComando keeps the process's argv in fixed storage, so Inicia can swap in other arguments
 * for one start-up and then put the old ones back.
 */
#include "support/janela.h"
#include "support/arquivos.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "VarozI/Comum.h"
#include "app/Estrategia.h"
#include "app/forms/TfrmConfig.h"
#include "app/forms/TfrmPrincipal.h"
#include "platform/application.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/smooth_dialog.h"

namespace testsupport {

// One instance for the whole process, so the argc() and argv() handed to the application stay
// valid for its life.
LinhaDeComando& LinhaDeComando::Processo() {
  static LinhaDeComando linha;
  return linha;
}

void LinhaDeComando::Define(const QStringList& argumentos) {
  argc_ = 0;
  for (const QString& a : argumentos) {
    // Arguments beyond kMaximo (32) are dropped; the slot after the last one always holds the
    // terminating null pointer.
    if (argc_ == kMaximo) break;
    // Each pointer points into the QByteArray stored beside it, so its text lives until a later
    // Define overwrites that slot.
    textos_[argc_] = a.toLocal8Bit();
    ponteiros_[argc_] = textos_[argc_].data();
    ++argc_;
  }
  ponteiros_[argc_] = nullptr;
}

QStringList LinhaDeComando::Argumentos() const {
  QStringList lista;
  for (int i = 0; i < argc_; ++i) lista << QString::fromLocal8Bit(ponteiros_[i]);
  return lista;
}

JanelaTeste::JanelaTeste(const QString& primary, const QString& fallback, const QList<IniValue>& more) {
  WriteServiceIni(pasta_.Path(), primary, fallback, more);
  platform::OverrideExecutableFolder(pasta_.Path());
  // The earlier APPDATA, or its absence, is saved so the destructor can restore it or unset it.
  tinhaAppdata_ = qEnvironmentVariableIsSet("APPDATA");
  appdataAntes_ = qgetenv("APPDATA");
  qputenv("APPDATA", appdata_.path().toUtf8());
  platform::ResetQuitRequest();
  platform::SetExitHook([this](int code) { saidas << code; });
  platform::SmoothMessageDialog::SetModalAnswerHook([this](platform::SmoothMessageDialog& d) {
    dialogos << d.caption + QLatin1Char('|') + d.htmlText;
    // Each modal message is answered with its first button's result, or 0 when it has no buttons.
    return d.buttons.isEmpty() ? 0 : d.buttons.first().buttonResult;
  });
  platform::SetErrorBoxHook([this](const QString& t, const QString& x) { caixasErro << t + QLatin1Char('|') + x; });
  platform::SetDesktopOpener([this](const QString& alvo) {
    abertos << alvo;
    return true;
  });
  // Program globals are reset so that state left by an earlier test does not carry over.
  modoCompacto = false;
  qtdeEstrategias = 0;
  ultimoLog.clear();
  statusDownload.clear();
}

JanelaTeste::~JanelaTeste() {
  delete janela_;
  frmPrincipal = nullptr;
  delete frmConfig;
  frmConfig = nullptr;
  platform::OverrideExecutableFolder(QString());
  platform::SetExitHook(nullptr);
  platform::SmoothMessageDialog::SetModalAnswerHook(nullptr);
  platform::SetErrorBoxHook(nullptr);
  platform::SetDesktopOpener(nullptr);
  platform::ResetQuitRequest();
  if (tinhaAppdata_)
    qputenv("APPDATA", appdataAntes_);
  else
    qunsetenv("APPDATA");
  caminhoexe.clear();
}

TfrmPrincipal* JanelaTeste::Cria() {
  // frmConfig is deleted too, so a new main window never meets a settings form left by the
  // previous one.
  delete janela_;
  delete frmConfig;
  frmConfig = nullptr;
  janela_ = new TfrmPrincipal;
  frmPrincipal = janela_;
  return janela_;
}

TfrmPrincipal* JanelaTeste::Inicia(const QStringList& argumentos) {
  LinhaDeComando& linha = LinhaDeComando::Processo();
  const QStringList antes = linha.Argumentos();
  // The program's name is taken from the current command line, or "korvina" when that is empty,
  // and the old line is restored after FormCreate.
  linha.Define(QStringList{antes.value(0, QStringLiteral("korvina"))} + argumentos);
  Cria()->FormCreate();
  linha.Define(antes);
  return janela_;
}

QStringList JanelaTeste::ItensLog() const {
  QStringList itens;
  if (!janela_) return itens;
  for (int i = 0; i < janela_->mmLog->count(); ++i) itens << janela_->mmLog->ItemText(i);
  return itens;
}

QStringList JanelaTeste::TextosLog() const {
  // Strips the colour wrapper: "<BODY bgcolor="#FF0000">texto</body>" gives "texto"; items without
  // it are returned as they are.
  static const QRegularExpression corpo(QStringLiteral("^<BODY bgcolor=\"#[0-9A-F]{6}\">(.*)</body>$"),
                                        QRegularExpression::DotMatchesEverythingOption);
  QStringList textos;
  for (const QString& item : ItensLog()) {
    const auto m = corpo.match(item);
    textos << (m.hasMatch() ? m.captured(1) : item);
  }
  return textos;
}

QStringList JanelaTeste::TextosVistos() const {
  QStringList textos;
  if (!janela_) return textos;
  for (int i = 0; i < janela_->mmLog->count(); ++i) textos << janela_->mmLog->ItemShownText(i);
  return textos;
}

QString JanelaTeste::ArquivoLog() const { return TextoDosLogs(pasta_.Path()); }

QString CriaNelogica(const QString& appdata, const QString& nome, bool comExe, bool comPasta) {
  const QString inst = appdata + QStringLiteral("/Nelogica/") + nome + QLatin1Char('/');
  QDir().mkpath(inst);
  if (comPasta) QDir().mkpath(inst + QStringLiteral("strategy/Nelogica"));
  if (comExe) {
    QFile exe(inst + QStringLiteral("profitchart.exe"));
    // Two bytes are enough to make a file that exists under the executable's name.
    if (exe.open(QIODevice::WriteOnly)) exe.write("MZ");
  }
  return inst;
}

QString CriaVertex(const QString& appdata, const QString& nome, bool comPasta) {
  const QString inst = appdata + QStringLiteral("/Vertex/") + nome + QLatin1Char('/');
  QDir().mkpath(inst);
  if (comPasta) QDir().mkpath(inst + QStringLiteral("strategy/Vertex"));
  return inst;
}

}  // namespace testsupport
