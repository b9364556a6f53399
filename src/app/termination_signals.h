// SIGTERM, SIGHUP and SIGINT turned into a call on the GUI thread: a handler may only write to a
// pipe, whose other end the event loop watches.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace quorvel {

class termination_signals : public QObject {
  Q_OBJECT
public:
  // `on_signal` runs on the GUI thread after one of the signals arrived.
  explicit termination_signals(std::function<void()> on_signal, QObject* parent = nullptr);
  ~termination_signals() override;

private:
  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvel
