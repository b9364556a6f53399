// A wait that goes on handling window and timer events, as the message loop would.
#pragma once

#include <chrono>
#include <functional>

class QEventLoop;

namespace quorvel {

class event_wait {
public:
  // Returns once `duration` has passed and, from then on, as soon as `may_end` holds (an empty
  // one always does); at once after cancel().
  void wait_with_events(std::chrono::milliseconds duration, std::function<bool()> may_end = {});
  // What `may_end` looks at has changed.
  void recheck();
  // Ends a wait under way; no-op when none is.
  void cancel();

private:
  QEventLoop* loop_ = nullptr;
  bool duration_passed_ = false;
  std::function<bool()> may_end_;
};

}  // namespace quorvel
