/*
 * Tracks how many bytes a file may reach on the file system of one folder, using statvfs readings.
 * Fits checks a whole size before anything is written. MayGrow checks each growth against room_
 * and reads the disk again only when room_ would be passed. Every failure leaves its message in
 * error_.
 */
#include "platform/free_space.h"

#include <QFile>

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace platform {

FreeSpace::FreeSpace(const QString& folder) : folder_(QFile::encodeName(folder)) {}

bool FreeSpace::Look(quint64* free) {
  struct statvfs disk {};
  if (::statvfs(folder_.constData(), &disk) != 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  // What an unprivileged writer may still use.
  *free = static_cast<quint64>(disk.f_bavail) * disk.f_frsize;
  looked_ = true;
  return true;
}

bool FreeSpace::NoSpace(quint64 needed, bool atLeast) {
  error_ = QStringLiteral("%1 (%2%3 bytes needed, %4 free)")
               .arg(QString::fromLocal8Bit(std::strerror(ENOSPC)), atLeast ? QStringLiteral("at least ") : QString(),
                    QString::number(needed), QString::number(room_));
  return false;
}

bool FreeSpace::Fits(quint64 size) {
  quint64 free = 0;
  if (!Look(&free)) return false;
  room_ = free;
  // NoSpace sets the message and always returns false, so a size that is too big fails here.
  return size <= room_ || NoSpace(size, false);
}

bool FreeSpace::MayGrow(quint64 written, quint64 after) {
  if (looked_ && after <= room_) return true;
  quint64 free = 0;
  if (!Look(&free)) return false;
  // The bytes already written were free before they were written, so they count toward the room.
  // For example, 100 written and 50 free now gives 150.
  room_ = written + free;
  return after <= room_ || NoSpace(after, true);
}

}  // namespace platform
