#pragma once
// What killed runs of Korvina leave in a folder it writes into: temporary
// files (".kvn-<16 hexadecimal digits>.part" and ".zipx-<16 hexadecimal
// digits>.part") long abandoned, recent, still held by a writer, beside
// links, folders and pipes of those names and files whose names only look
// like them. A test lays them out, lets Korvina write
// into the folder, and checks what became of each.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace platform {
class ReplacementFile;
}

namespace testsupport {

class Sobras {
 public:
  // Lays the entries out in pasta; what the links point to goes into fora.
  // Both folders are made when missing.
  Sobras(const QString& pasta, const QString& fora);
  ~Sobras();
  Sobras(const Sobras&) = delete;
  Sobras& operator=(const Sobras&) = delete;

  // Empty when everything was laid out; otherwise what failed.
  QString erro() const { return erro_; }

  // What differs from the expected outcome, one line per entry; empty when
  // nothing does. Expected: exactly the temporary files that nobody wrote to
  // for more than 10 minutes are gone (none at all when varrida is false)
  // and everything else is as it was laid out. Then the writer still at work
  // finishes: its file must take its name whole.
  QStringList Confere(bool varrida);

 private:
  struct Trava;
  QString pasta_;
  QString fora_;
  QString erro_;
  std::unique_ptr<platform::ReplacementFile> escrita_;
  QString nomeEscrita_;  // the writer's temporary file
  std::vector<std::unique_ptr<Trava>> travas_;
};

// Sets the modification and access times of the path itself (a link is not
// followed) to that many seconds ago. False when it cannot.
bool Envelhece(const QString& caminho, int segundos);

}  // namespace testsupport
