// The user's session as logind tells it on the system bus: sleep, wake and shutdown. Holds a
// delay lock for sleep so that the program gets to finish its work before the machine sleeps:
// when going_to_sleep() comes, do the work, then call sleep_work_done(), which lets the sleep go
// on. The lock is taken again after each wake.
//
// Everything on the bus happens on a thread of the watch's own and each call to logind is
// asynchronous, so a slow or absent logind never holds up the GUI thread. Without a system bus the
// watch ends its thread and costs nothing; it never polls.
#pragma once

#include <QObject>
#include <QString>

class QThread;

namespace quorvel {

class session_watch : public QObject {
  Q_OBJECT
public:
  // DBUS_SYSTEM_BUS_ADDRESS, else the standard system bus socket when it exists; empty otherwise.
  static QString system_bus_address();

  // With an empty address the watch does nothing.
  explicit session_watch(QString bus_address, QObject* parent = nullptr);
  ~session_watch() override;

  // Lets a sleep announced by going_to_sleep() go on: closes the lock's descriptor. Does nothing
  // when no lock is held; a lock that logind grants after the sleep began is let go at once.
  void sleep_work_done();

  // Whether the watch holds logind's sleep lock, as last reported by its thread.
  bool holds_sleep_lock() const { return holds_sleep_lock_; }

signals:
  // Once, after the system bus was tried: whether the watch listens on it.
  void watching(bool on_bus);
  void going_to_sleep();
  void woke_up();
  // The session ends: logout, shutdown or reboot.
  void shutting_down();
  void sleep_lock_changed(bool held);

private:
  class listener;
  QThread* thread_ = nullptr;
  listener* listener_ = nullptr;
  bool holds_sleep_lock_ = false;
};

}  // namespace quorvel
