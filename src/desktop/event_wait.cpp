#include "desktop/event_wait.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace quorvel {

void event_wait::wait_with_events(std::chrono::milliseconds duration,
                                  std::function<bool()> may_end) {
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, [this] {
    duration_passed_ = true;
    recheck();
  });
  loop_ = &loop;
  duration_passed_ = false;
  may_end_ = std::move(may_end);
  timer.start(
      static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 0, INT_MAX)));
  loop.exec();
  loop_ = nullptr;
  may_end_ = {};
}

void event_wait::recheck() {
  if (loop_ && duration_passed_ && (!may_end_ || may_end_())) loop_->quit();
}

void event_wait::cancel() {
  if (loop_) loop_->quit();
}

}  // namespace quorvel
