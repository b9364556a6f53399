// The run host: everything a run needs and nothing that draws. It owns the run model, both probe
// cycles, what befalls a run from outside (sleep, the session's end, changes of network) and the
// program's one notifier, and it takes the commands: start, stop, abandon. The main window draws
// what the model reports and calls the host for the user's actions; the tray, the command line
// and a later launch call it too. Whether a run is on is asked here.
#pragma once

#include "desktop/desktop_notifier.h"
#include "desktop/event_wait.h"
#include "desktop/run_interruptions.h"
#include "monitor/run_session.h"
#include "system/channel_probe.h"
#include "system/echo_socket.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class probe_cycle;

struct run_host_setup {
  channel_probe prober;  // empty: no probe is answered
  // Empty: the echo facility counts as there.
  std::function<echo_availability()> check_echo;
  QString system_bus_address;   // logind's bus; empty watches no sleep or session end
  QString session_bus_address;  // the notifications' bus; empty shows none
};

// The host as the installed program runs it: the echo probe, logind and the desktop's bus.
run_host_setup echo_run_host_setup();

// From the start until the stop's wait is over (or the run was abandoned).
enum class run_phase { idle, running, stopping };

// Why a start did not begin a run.
struct start_refusal {
  enum class reason { echo_unavailable, no_gateway };
  reason why = reason::no_gateway;
  echo_availability echo;  // what is missing, for echo_unavailable
};

class run_host : public QObject, private run_observer {
  Q_OBJECT
public:
  explicit run_host(run_host_setup setup, QObject* parent = nullptr);
  ~run_host() override;

  run_session& session() { return session_; }
  const run_session& session() const { return session_; }
  run_interruptions& interruptions() { return *interruptions_; }
  desktop_notifier& notifier() { return notifier_; }

  // The cycles' timers (`时钟_wg`, `时钟_ww`) become children of `owner`: the main window in the
  // desktop program. The host still owns them; should the owner go first, it takes them along.
  void set_timer_owner(QObject* owner);
  probe_cycle& cycle(std::size_t channel);

  // What the next start probes: the gateway as typed (trimmed at the start) and the external host.
  void set_targets(std::string gateway, std::string external);

  // 开始测试: refused (start_refused) when the echo facility is missing or the gateway empty;
  // every start that passes the echo check clears the last run's figures first.
  bool start();
  // 停止测试: each channel makes one final probe; returns after at least a second, handling
  // events meanwhile, once both channels wound down (or at once when the run is abandoned).
  void stop();
  // The run ends at once without final probes (the window closes, the program ends).
  void abandon(run_end_kind how);

  run_phase phase() const { return phase_; }
  bool idle() const { return phase_ == run_phase::idle; }

signals:
  void phase_changed(run_phase phase);
  void start_refused(const start_refusal& refusal);
  // The session ends (logout, shutdown): the run has ended as 注销或关机.
  void session_ending();

private:
  void build_cycles();
  void delete_cycles();
  bool all_cycles_stopped() const;
  void set_phase(run_phase phase);
  void alert_raised(std::size_t channel, const episode_alert& alert) override;

  run_host_setup setup_;
  run_session session_;
  desktop_notifier notifier_;
  QPointer<QObject> timer_owner_;
  std::array<QPointer<probe_cycle>, probe_channel_count> cycles_;
  std::unique_ptr<run_interruptions> interruptions_;
  event_wait stop_wait_;
  std::string gateway_;
  std::string external_;
  run_phase phase_ = run_phase::idle;
};

}  // namespace quorvel
