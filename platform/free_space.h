#pragma once
// The free space of the disk that holds a folder, as the bound on a file
// being written there: a file that would not fit fails before a byte would
// go past the free space, not on a full disk.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace platform {

class FreeSpace {
 public:
  explicit FreeSpace(const QString& folder);

  // Whether a file of that many bytes, none of them written yet, fits in
  // what is free now.
  bool Fits(quint64 size);
  // Whether a file that holds `written` bytes already may grow to `after`
  // bytes. The disk is looked at again only when `after` passes what was
  // free at the last look: the space may have grown meanwhile, and what
  // the file holds so far is no longer free.
  bool MayGrow(quint64 written, quint64 after);

  // Why not, in the system's words; for a lack of space with the bytes
  // needed and free: "No space left on device (at least N bytes needed,
  // M free)", "at least" when the size is not known whole.
  const QString& Error() const { return error_; }

 private:
  // The free bytes now; false (and Error()) when they cannot be looked at.
  bool Look(quint64* free);
  bool NoSpace(quint64 needed, bool atLeast);

  QByteArray folder_;
  bool looked_ = false;
  quint64 room_ = 0;  // the size the file may reach, as of the last look
  QString error_;
};

}  // namespace platform
