#pragma once
// Judges a running transfer by the bytes that arrived over its latest
// stretch of time, whatever their pattern: a sender that stays silent
// between bursts is judged by what the bursts add up to, not by how fast
// each burst came.
#include <QtGlobal>

#include <chrono>
#include <deque>

namespace platform {

class ProgressWindow {
 public:
  using Clock = std::chrono::steady_clock;

  // The transfer started at `start`; it fails once it has run for a whole
  // window and fewer than minBytes arrived within the latest one.
  ProgressWindow(std::chrono::milliseconds window, quint64 minBytes, Clock::time_point start);

  // Takes the bytes received since the start (never less than an earlier
  // call's) at `now` (never before an earlier call's). False: the transfer
  // has run for a whole window and received fewer than minBytes within the
  // latest one. Always true before a whole window has passed.
  bool KeepsPace(Clock::time_point now, quint64 received);

 private:
  struct Sample {
    Clock::time_point when;
    quint64 received;
  };
  std::chrono::milliseconds window_;
  quint64 minBytes_;
  Clock::time_point start_;
  // Kept at most every step_, so a fast transfer stores no more than a few
  // hundred of them. A count is only ever under-recorded for its time, so a
  // transfer may be judged up to one step more kindly, never more harshly.
  Clock::duration step_;
  // The front one is the latest at or before the start of the window.
  std::deque<Sample> samples_;
};

}  // namespace platform
