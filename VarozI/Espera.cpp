/*
 * Waits that keep dispatching Qt events so the windows stay painted.
 */
#include "VarozI/Espera.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

void ProcessaMensagens() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Aguarda(int ms) {
  QElapsedTimer relogio;
  relogio.start();
  // Without an application there are no events, so this is a plain sleep; ms of 0 or less returns
  // at once.
  if (!QCoreApplication::instance()) {
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
    return;
  }
  ProcessaMensagens();
  // processEvents may return on any event, so the remaining time is taken from the clock again
  // each round: with ms 100 and an event at 30 ms, the next round waits 70.
  for (qint64 resta = ms - relogio.elapsed(); resta > 0; resta = ms - relogio.elapsed()) {
    // The timer only wakes the wait up when nothing else arrives first.
    QTimer despertador;
    despertador.setSingleShot(true);
    despertador.setTimerType(Qt::PreciseTimer);
    despertador.start(static_cast<int>(resta));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}
