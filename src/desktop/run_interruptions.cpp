#include "desktop/run_interruptions.h"

#include "desktop/probe_cycle.h"
#include "monitor/run_event_lines.h"

#include "monitor/channels.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>

namespace quorvel {

namespace {

constexpr std::int64_t ns_per_ms = 1'000'000;

}  // namespace

run_interruptions::run_interruptions(run_session& session, setup setup, QObject* parent)
    : QObject(parent),
      session_(session),
      setup_(std::move(setup)),
      sessions_(setup_.system_bus_address) {
  session_.add_observer(*this);
  connect(&sessions_, &session_watch::going_to_sleep, this, &run_interruptions::going_to_sleep);
  connect(&sessions_, &session_watch::woke_up, this, &run_interruptions::woke_up);
  connect(&sessions_, &session_watch::shutting_down, this, &run_interruptions::shutting_down);
  connect(&network_, &network_watch::default_gateway_changed, this,
          &run_interruptions::default_gateway_changed);
  connect(&network_, &network_watch::route_changed, this, &run_interruptions::route_changed);
  heartbeat_.setObjectName(QStringLiteral("时钟_gap"));
  heartbeat_.setSingleShot(true);
  connect(&heartbeat_, &QTimer::timeout, this, &run_interruptions::beat);
}

run_interruptions::~run_interruptions() {
  if (host_lookup_ >= 0) QHostInfo::abortHostLookup(host_lookup_);
  session_.remove_observer(*this);
}

void run_interruptions::set_make_durable(
    std::function<void(std::function<void()> done)> make_durable) {
  setup_.make_durable = std::move(make_durable);
}

// In this order: probes under way dropped, open episodes ended, the line in both logs; then the
// sleep may go on.
void run_interruptions::going_to_sleep() {
  heartbeat_.stop();  // the sleep is told as such, not as a pause
  for (probe_cycle* cycle : setup_.cycles()) cycle->hold();
  session_.sleep_begins();
  if (!setup_.make_durable) {
    sessions_.sleep_work_done();
    return;
  }
  setup_.make_durable([watch = QPointer<session_watch>(&sessions_)] {
    if (watch) watch->sleep_work_done();
  });
}

void run_interruptions::woke_up() {
  session_.woke_up();
  if (session_.in_run()) arm_heartbeat();
  for (probe_cycle* cycle : setup_.cycles()) cycle->resume();
}

void run_interruptions::shutting_down() {
  heartbeat_.stop();
  for (probe_cycle* cycle : setup_.cycles()) cycle->hold();
  session_.abandon(run_end_kind::session_end);
  emit session_ending();
}

void run_interruptions::default_gateway_changed(const QString& gateway) {
  if (gateway.isEmpty() || !session_.in_run() || gateway.toStdString() == session_.target_host(0))
    return;
  session_.note_network_change(run_event_kind::gateway_change, gateway.toStdString());
  if (setup_.notify) {
    const run_event event{{}, run_event_kind::gateway_change, gateway.toStdString()};
    setup_.notify(QString::fromUtf8(gateway_change_summary.data(), gateway_change_summary.size()),
                  QString::fromStdString(event_text(event)));
  }
}

void run_interruptions::route_changed(const QString& via) {
  if (via.isEmpty()) return;
  session_.note_network_change(run_event_kind::route_change, via.toStdString());
}

void run_interruptions::run_started(const run_start_info& info) {
  follow_external_host(QString::fromStdString(info.external));
  arm_heartbeat();
}

void run_interruptions::run_ended(const time_value&, run_end_kind) { heartbeat_.stop(); }

// A stretch the program did not run makes any pending timer late by its length, however long
// the timer's period: the cycles' ticks find most such stretches, and the beat, slower than them
// so that it costs few wakeups, finds one that only a probe in flight lay across.
void run_interruptions::arm_heartbeat() {
  beat_due_ = advanced_by(read_tick_clocks(), probe_timeout_ms * ns_per_ms);
  heartbeat_.start(probe_timeout_ms);
}

void run_interruptions::beat() {
  session_.check_gap(beat_due_, read_tick_clocks());
  if (session_.in_run()) arm_heartbeat();
}

// The external host's route is followed by address; the name is looked up off the GUI thread.
void run_interruptions::follow_external_host(const QString& host) {
  if (host_lookup_ >= 0) QHostInfo::abortHostLookup(host_lookup_);
  network_.follow({});
  host_lookup_ = QHostInfo::lookupHost(host, this, SLOT(external_host_found(QHostInfo)));
}

void run_interruptions::external_host_found(const QHostInfo& found) {
  if (found.lookupId() != host_lookup_) return;
  host_lookup_ = -1;
  for (const QHostAddress& address : found.addresses()) {
    if (address.protocol() != QAbstractSocket::IPv4Protocol) continue;
    network_.follow(address.toString());
    return;
  }
}

}  // namespace quorvel
