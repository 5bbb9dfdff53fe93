/*
 * A background thread polls the inotify descriptor together with an eventfd that Stop() writes to.
 * Each event read is added to the mutex-guarded list, then passed to the handler on that same
 * thread. When the stop signal arrives, the thread drains everything inotify has queued before it
 * leaves.
 */
#include "support/folder_watch.h"

#include <QFile>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

bool FolderWatch::Change::Appeared() const { return (mask & (IN_CREATE | IN_MOVED_TO)) != 0; }
bool FolderWatch::Change::Disappeared() const { return (mask & (IN_DELETE | IN_MOVED_FROM)) != 0; }

FolderWatch::FolderWatch(const QString& folder, Handler handler) : handler_(std::move(handler)) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  // On any setup failure both descriptors are closed and set to -1, and no thread starts, so
  // IsValid() is false.
  if (fd_ < 0 || stopFd_ < 0 ||
      ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    if (fd_ >= 0) ::close(fd_);
    if (stopFd_ >= 0) ::close(stopFd_);
    fd_ = stopFd_ = -1;
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

FolderWatch::~FolderWatch() {
  // Stop runs first, so the thread no longer reads the descriptors by the time they are closed.
  Stop();
  if (fd_ >= 0) ::close(fd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

void FolderWatch::Stop() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  (void)!::write(stopFd_, &one, sizeof one);
  thread_.join();
}

std::vector<FolderWatch::Change> FolderWatch::Changes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

// Reads what is queued; false when nothing was.
bool FolderWatch::ReadPending() {
  alignas(inotify_event) char buffer[16384];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
    // len is 0 for an event about the watched folder itself, which then gets an empty name.
    Change c{e->len ? QFile::decodeName(e->name) : QString(), e->mask};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The lock is released before the handler runs, so a handler may call Changes().
      changes_.push_back(c);
    }
    if (handler_) handler_(c);
    // Each record is the fixed header plus len bytes of padded name, so this steps to the next
    // record.
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
  return true;
}

void FolderWatch::Run() {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    // A poll error other than an interruption ends the thread.
    if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
    if (p[0].revents & POLLIN) ReadPending();
    if (p[1].revents & POLLIN) {
      // Every change made before Stop() is queued by now.
      while (ReadPending()) {
      }
      break;
    }
  }
}

}  // namespace testsupport
