#pragma once
// Disks that run out of room, for the tests of failed writes.
#include <QString>

#include <sys/resource.h>

#include <optional>

namespace testsupport {

// Keeps file writes of this process below a size for as long as it lives,
// as a full disk would: larger writes fail (with EFBIG, not a signal).
class DiscoCheio {
 public:
  explicit DiscoCheio(rlim_t bytes);
  ~DiscoCheio();
  DiscoCheio(const DiscoCheio&) = delete;
  DiscoCheio& operator=(const DiscoCheio&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit antigo_{};
  void (*antigoSinal_)(int) = nullptr;
  bool ok_ = false;
};

// A tmpfs of the given size mounted on a folder (made when missing) for as
// long as it lives: a real small disk whose free space statvfs reports and
// whose writes fail with ENOSPC once it is full. Needs root. What was in
// the folder is hidden meanwhile and back afterwards.
class DiscoPequeno {
 public:
  DiscoPequeno(const QString& pasta, qint64 bytes);
  ~DiscoPequeno();
  DiscoPequeno(const DiscoPequeno&) = delete;
  DiscoPequeno& operator=(const DiscoPequeno&) = delete;
  bool ok() const { return montado_; }
  // Why the mount failed.
  QString erro() const { return erro_; }

 private:
  QByteArray pasta_;
  bool montado_ = false;
  QString erro_;
};

// What a failure for want of room says, "No space left on device (at least
// N bytes needed, M free)": the bytes needed, "at least" when the size was
// not known whole, and the bytes free.
struct SemEspaco {
  bool peloMenos = false;
  qint64 precisa = 0;
  qint64 livre = 0;
};
// Found anywhere in the text; nothing when it holds no such part.
std::optional<SemEspaco> LeSemEspaco(const QString& texto);

}  // namespace testsupport
