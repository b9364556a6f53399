// org.freedesktop.login1.Manager as far as sleep and shutdown go, on a bus of the test's own:
// Inhibit hands out the write end of a pipe, so the test sees when the taker closes its lock,
// and the test sends PrepareForSleep and PrepareForShutdown when it likes.
#pragma once

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

namespace quorvel::testing {

class fake_logind : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
  struct inhibit_call {
    QString what, who, why, mode;
  };

  // Registers as org.freedesktop.login1 on the bus at `bus_address`; serving() says whether it
  // could. With `answering` false, Inhibit calls wait for answer_waiting_calls(), like a slow
  // logind.
  explicit fake_logind(const QString& bus_address, bool answering = true);
  ~fake_logind() override;
  bool serving() const { return serving_; }

  const QList<inhibit_call>& inhibit_calls() const { return calls_; }
  // Locks handed out whose every copy of the descriptor is still open.
  int held_locks();
  void answer_waiting_calls();

  void send_prepare_for_sleep(bool start);
  void send_prepare_for_shutdown(bool start);

public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode);

private:
  QDBusUnixFileDescriptor new_lock();
  void send_signal(const QString& name, bool start);

  const QString connection_name_;
  bool serving_ = false;
  bool answering_;
  QList<inhibit_call> calls_;
  QList<QDBusMessage> waiting_;
  QList<int> lock_read_ends_;  // -1 once the lock was seen closed
};

}  // namespace quorvel::testing
