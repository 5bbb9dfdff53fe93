#pragma once
// A new file that takes the place of a target path only once it is whole.
//
// The bytes go to a new temporary file in the target's folder
// (".kvn-<random>.part"), created exclusively, so never through a link or
// into a file someone else has open. Commit() closes it and renames it onto
// the target: whatever stood there, a link included, is replaced, never
// written through. Until Commit() succeeds the target keeps what it held, and
// an object that ends without a successful Commit() removes its temporary
// file. The temporary file stays locked while it lives, and making one first
// removes from the folder those that killed writers left behind (see
// part_files.h). Failures say why in the system's words (strerror).
#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

class ReplacementFile {
 public:
  // Creates the temporary file beside target with this mode (less the
  // umask). IsOpen() tells whether that worked; Error() says why not.
  explicit ReplacementFile(const QString& target, mode_t mode = 0666);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Appends all the bytes or fails.
  bool Write(const char* data, qint64 size);
  // Gives the file exactly these permissions, whatever the umask.
  bool SetMode(mode_t mode);
  // Closes the file and renames it onto the target. After a failure the
  // target is as it was and the temporary file is gone.
  bool Commit();

  // The system's text for the last failure.
  QString Error() const { return error_; }

 private:
  bool Fail(int error);
  void Discard();

  QByteArray target_;
  QByteArray temporary_;  // empty once committed or discarded
  int fd_ = -1;
  QString error_;
};

}  // namespace platform
