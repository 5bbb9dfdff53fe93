#pragma once
// Changes to the entries of one folder as the kernel reports them (inotify),
// in the order they happened. A handler may act on each change from the
// watching thread as soon as it is reported, e.g. to stop a server right
// after it touched a given name.
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class FolderWatch {
 public:
  struct Change {
    QString name;   // entry name inside the folder
    uint32_t mask;  // IN_CREATE, IN_DELETE, IN_MOVED_FROM, IN_MOVED_TO, IN_CLOSE_WRITE
    bool Appeared() const;     // created or moved in
    bool Disappeared() const;  // deleted or moved away
  };
  using Handler = std::function<void(const Change&)>;

  // Starts watching at once; handler (optional) runs on the watching thread.
  explicit FolderWatch(const QString& folder, Handler handler = {});
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  // Takes in every change already made, then stops watching. Changes made
  // before this call (by any process) are all in Changes() afterwards.
  void Stop();
  // The changes so far, oldest first.
  std::vector<Change> Changes() const;

 private:
  void Run();
  bool ReadPending();

  int fd_ = -1;
  int stopFd_ = -1;
  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<Change> changes_;
  std::thread thread_;
};

}  // namespace testsupport
