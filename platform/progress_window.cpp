/*
 * Keeps sparse (time, total) samples and compares the current total with the sample at or before
 * the window's start.
 */
#include "platform/progress_window.h"

#include <algorithm>

namespace platform {

ProgressWindow::ProgressWindow(std::chrono::milliseconds window, quint64 minBytes, Clock::time_point start)
    : window_(window),
      minBytes_(minBytes),
      start_(start),
      step_(std::max<Clock::duration>(window / 256, std::chrono::milliseconds(1))) {
  samples_.push_back({start, 0});
}

bool ProgressWindow::KeepsPace(Clock::time_point now, quint64 received) {
  if (now - samples_.back().when >= step_) samples_.push_back({now, received});
  const Clock::time_point windowStart = now - window_;
  while (samples_.size() > 1 && samples_[1].when <= windowStart) samples_.pop_front();
  if (now - start_ < window_) return true;
  const quint64 before = samples_.front().received;
  // Window 10 s, minimum 1000: front sample 5000 at 2 s, now 12 s with 5800 gives 800, so false.
  return (received > before ? received - before : 0) >= minBytes_;
}

}  // namespace platform
