#include <QApplication>

#include "platform/application.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return platform::RunEventLoop();
}
