// SIGTERM, SIGHUP and SIGINT turned into a call on the main thread: a handler may only write to a
// pipe, whose other end the event loop watches.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace quorvel {

class termination_signals : public QObject {
  Q_OBJECT
public:
  // `on_signal` runs on the main thread after one of the signals arrived, with its number.
  explicit termination_signals(std::function<void(int signal_number)> on_signal,
                               QObject* parent = nullptr);
  ~termination_signals() override;

private:
  std::function<void(int)> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvel
