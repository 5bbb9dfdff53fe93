#pragma once
// A folder that only this user can enter, made new for one job.
#include <QString>

namespace platform {

// Makes parent/<prefix><random> with mode 0700 (it cannot exist before: the
// name is new). The folder is removed with everything in it when the object
// ends, unless Keep() was called.
class PrivateFolder {
 public:
  PrivateFolder(const QString& parent, const QString& prefix);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Whether the folder was made.
  bool IsValid() const { return !path_.isEmpty(); }
  // Absolute path without a trailing '/'; empty when not made.
  const QString& Path() const { return path_; }
  // Leaves the folder in place after the object ends.
  void Keep() { keep_ = true; }

 private:
  QString path_;
  bool keep_ = false;
};

}  // namespace platform
