#pragma once
// The program's windows in the test process: a temporary program folder taken
// as the program's own, a temporary application-data folder, dialogs answered
// and recorded, the desktop opener and the process end recorded instead of
// acted on.
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "support/service_ini.h"

class TfrmPrincipal;

namespace testsupport {

class JanelaTeste {
 public:
  // korvina.ini in the program folder points at the two base addresses.
  JanelaTeste(const QString& primary, const QString& fallback, const QList<IniValue>& more = {});
  ~JanelaTeste();
  JanelaTeste(const JanelaTeste&) = delete;
  JanelaTeste& operator=(const JanelaTeste&) = delete;

  // A new main window (the previous one, if any, is deleted first), not yet started.
  TfrmPrincipal* Cria();
  // Cria() then the start-up.
  TfrmPrincipal* Inicia();
  TfrmPrincipal* janela() const { return janela_; }

  QString pasta() const { return pasta_.Path(); }
  QString appdata() const { return appdata_.path(); }
  // Items of the log view, and the same without the colour tag.
  QStringList ItensLog() const;
  QStringList TextosLog() const;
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
