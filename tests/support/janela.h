#pragma once
// The program's windows in the test process: a temporary program folder taken
// as the program's own, a temporary application-data folder, dialogs answered
// and recorded, the desktop opener and the process end recorded instead of
// acted on.
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <memory>

#include "support/service_ini.h"

class TfrmPrincipal;

namespace testsupport {

// The command line of the test process's Qt application, which the program
// reads through QCoreApplication::arguments(). The test main makes the
// application with it, so a test can give one start-up other arguments.
class LinhaDeComando {
 public:
  static LinhaDeComando& Processo();
  // Replaces the whole command line, the program's name first.
  void Define(const QStringList& argumentos);
  QStringList Argumentos() const;
  // What the QApplication is made with; both stay valid for the process.
  int& argc() { return argc_; }
  char** argv() { return ponteiros_.data(); }

 private:
  static constexpr int kMaximo = 32;
  int argc_ = 0;
  std::array<QByteArray, kMaximo> textos_;
  std::array<char*, kMaximo + 1> ponteiros_{};
};

class JanelaTeste {
 public:
  // korvina.ini in the program folder points at the two base addresses.
  JanelaTeste(const QString& primary, const QString& fallback, const QList<IniValue>& more = {});
  ~JanelaTeste();
  JanelaTeste(const JanelaTeste&) = delete;
  JanelaTeste& operator=(const JanelaTeste&) = delete;

  // A new main window (the previous one, if any, is deleted first), not yet started.
  TfrmPrincipal* Cria();
  // Cria() then the start-up, with these arguments behind the program's name.
  TfrmPrincipal* Inicia(const QStringList& argumentos = {});
  TfrmPrincipal* janela() const { return janela_; }

  QString pasta() const { return pasta_.Path(); }
  QString appdata() const { return appdata_.path(); }
  // Items of the log view, and the same without the colour tag.
  QStringList ItensLog() const;
  QStringList TextosLog() const;
  // What each item of the log view shows, as text.
  QStringList TextosVistos() const;
  // Every daily log file's text, in name order.
  QString ArquivoLog() const;

  QStringList dialogos;     // "caption|text" of every modal message answered
  QStringList caixasErro;   // "title|text" of every error box
  QStringList abertos;      // what the desktop opener was asked to open
  QList<int> saidas;        // exit codes asked for

 private:
  ProgramFolder pasta_;
  QTemporaryDir appdata_;
  QByteArray appdataAntes_;
  bool tinhaAppdata_ = false;
  TfrmPrincipal* janela_ = nullptr;
};

// Makes <appdata>/Nelogica/<nome>/ with profitchart.exe and strategy/Nelogica/.
QString CriaNelogica(const QString& appdata, const QString& nome, bool comExe = true, bool comPasta = true);
// Makes <appdata>/Vertex/<nome>/ with strategy/Vertex/ (when comPasta).
QString CriaVertex(const QString& appdata, const QString& nome, bool comPasta = true);

}  // namespace testsupport
