// What befalls a run from outside the program: the machine's sleep and wake and the session's end
// (logind on the system bus), and changes of network (rtnetlink). Over a sleep the probe cycles
// are held, so that no probe counts a loss for it; the run model notes each event in both logs
// and tells its observers. Pauses of the program itself are found by the cycles' late ticks.
#pragma once

#include "desktop/network_watch.h"
#include "desktop/session_watch.h"
#include "monitor/run_session.h"

#include <QHostInfo>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

namespace quorvel {

class probe_cycle;

class run_interruptions : public QObject, private run_observer {
  Q_OBJECT
public:
  struct setup {
    QString system_bus_address;  // session_watch::system_bus_address() in the program
    // The probe cycles as they are now (none once the window is closing).
    std::function<std::vector<probe_cycle*>()> cycles;
    // A desktop notification: summary and body.
    std::function<void(const QString&, const QString&)> notify;
    // Before a sleep, once both logs have its line: makes what the run stored durable and then
    // calls `done` on the GUI thread, which lets the sleep go on. None: the sleep goes on at once.
    std::function<void(std::function<void()> done)> make_durable;
  };

  run_interruptions(run_session& session, setup setup, QObject* parent = nullptr);
  ~run_interruptions() override;

  // Sets setup::make_durable: a history that comes after the watch.
  void set_make_durable(std::function<void(std::function<void()> done)> make_durable);

  session_watch& sessions() { return sessions_; }
  // Beats every 5 s during a run (objectName `时钟_gap`): a late beat tells of a stretch the
  // program did not run, whatever the probe cycles were doing.
  QTimer& heartbeat() { return heartbeat_; }
  network_watch& network() { return network_; }

signals:
  // The session ends (logout, shutdown): the run has ended as 注销或关机.
  void session_ending();

private slots:
  // By name, not as a functor: Qt keeps a functor it never calls once a lookup is aborted.
  void external_host_found(const QHostInfo& found);

private:
  void going_to_sleep();
  void woke_up();
  void shutting_down();
  void default_gateway_changed(const QString& gateway);
  void route_changed(const QString& via);
  void follow_external_host(const QString& host);

  void beat();
  void arm_heartbeat();

  void run_started(const run_start_info& info) override;
  void run_ended(const time_value&, run_end_kind) override;

  run_session& session_;
  setup setup_;
  session_watch sessions_;
  network_watch network_;
  QTimer heartbeat_;
  tick_clocks beat_due_{};
  int host_lookup_ = -1;
};

}  // namespace quorvel
