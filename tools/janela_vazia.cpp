// The yardstick for the program's start-up: a Qt program that shows an empty
// window and ends as soon as it is on screen.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget janela;
  janela.resize(640, 480);
  janela.show();
  QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return QApplication::exec();
}
