#pragma once
// A picture file that nothing may open, watched by the kernel (inotify):
// tests show that a text naming it never makes the program read it.
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class FiguraVigiada {
 public:
  // Writes a 64 x 64 PNG into a folder of its own, then starts watching it.
  FiguraVigiada();
  ~FiguraVigiada();
  FiguraVigiada(const FiguraVigiada&) = delete;
  FiguraVigiada& operator=(const FiguraVigiada&) = delete;

  bool Valida() const { return fd_ >= 0 && watch_ >= 0; }
  const QString& Caminho() const { return caminho_; }
  // The path with every '/' written as the entity "&#47;", as a name that
  // holds no '/' can carry it.
  QString CaminhoEmEntidades() const;
  // Whether anybody opened or read the file since the watch began.
  bool FoiAberta();

 private:
  QTemporaryDir pasta_;
  QString caminho_;
  int fd_ = -1;
  int watch_ = -1;
  bool aberta_ = false;
};

}  // namespace testsupport
