// Korvina: keeps the trader's automated strategies up to date.
#include <QApplication>
#include <QStyleFactory>

#include "app/forms/TfrmPrincipal.h"
#include "platform/application.h"
#include "platform/fonts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Korvina"));
  // The program's own dark-framed look; start-up goes on whatever the style gives.
  if (QStyle* estilo = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(estilo);
  // Tahoma for the message dialogs and a stand-in for Segoe UI, when installed.
  platform::LoadFonts();
  frmPrincipal = new TfrmPrincipal;
  // Ended from outside (logout, kill): close as the user would.
  platform::OnTerminationSignal([] { frmPrincipal->close(); });
  frmPrincipal->FormCreate();
  return platform::RunEventLoop();
}
