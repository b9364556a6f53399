#include "desktop/run_host.h"

#include "desktop/probe_cycle.h"
#include "desktop/session_watch.h"
#include "monitor/channels.h"
#include "text/conversions.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace quorvel {

namespace {

constexpr std::chrono::milliseconds stop_wait_time{1000};

}  // namespace

run_host_setup echo_run_host_setup() {
  return {icmp_channel_probe(), check_echo_available, session_watch::system_bus_address(),
          desktop_notifier::session_bus_address()};
}

run_host::run_host(run_host_setup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), notifier_(setup_.session_bus_address) {
  session_.add_observer(*this);
  build_cycles();
  run_interruptions::setup watching;
  watching.system_bus_address = setup_.system_bus_address;
  watching.cycles = [this] {
    std::vector<probe_cycle*> present;
    for (const auto& cycle : cycles_)
      if (cycle) present.push_back(cycle.data());
    return present;
  };
  watching.notify = [this](const QString& summary, const QString& body) {
    notifier_.notify(summary, body);
  };
  interruptions_ = std::make_unique<run_interruptions>(session_, std::move(watching));
  connect(interruptions_.get(), &run_interruptions::session_ending, this, [this] {
    stop_wait_.cancel();
    set_phase(run_phase::idle);
    emit session_ending();
  });
}

run_host::~run_host() {
  delete_cycles();
  session_.abandon(run_end_kind::quit);
  interruptions_.reset();  // it observes the session
  session_.remove_observer(*this);
}

void run_host::build_cycles() {
  for (std::size_t i = 0; i < cycles_.size(); ++i) {
    if (cycles_[i]) continue;
    auto* cycle = new probe_cycle(session_, i, setup_.prober, timer_owner_.data());
    cycle->timer().setObjectName(QStringLiteral("时钟_") +
                                 QString::fromUtf8(channel_table[i].infix));
    for (const auto signal : {&probe_cycle::tick_finished, &probe_cycle::wound_down})
      connect(cycle, signal, this, [this] { stop_wait_.recheck(); });
    cycles_[i] = cycle;
  }
}

// A probe under way is abandoned at once; no late result is handled.
void run_host::delete_cycles() {
  for (auto& cycle : cycles_) delete cycle.data();
}

void run_host::set_timer_owner(QObject* owner) {
  timer_owner_ = owner;
  for (const auto& cycle : cycles_)
    if (cycle) cycle->setParent(owner);
}

probe_cycle& run_host::cycle(std::size_t channel) {
  build_cycles();
  return *cycles_.at(channel);
}

void run_host::set_targets(std::string gateway, std::string external) {
  gateway_ = std::move(gateway);
  external_ = std::move(external);
}

bool run_host::start() {
  if (phase_ != run_phase::idle) return false;
  if (setup_.check_echo) {
    echo_availability echo = setup_.check_echo();
    if (!echo.available) {
      emit start_refused({start_refusal::reason::echo_unavailable, std::move(echo)});
      return false;
    }
  }
  session_.reset();
  std::string gateway = trim_text(gateway_);
  if (gateway.empty()) {
    emit start_refused({start_refusal::reason::no_gateway, {}});
    return false;
  }
  build_cycles();
  session_.start(std::move(gateway), external_);
  for (const auto& cycle : cycles_) cycle->arm();
  set_phase(run_phase::running);
  return true;
}

void run_host::stop() {
  if (phase_ != run_phase::running) return;
  session_.stop();
  set_phase(run_phase::stopping);
  // The channels' final ticks run inside this wait.
  stop_wait_.wait_with_events(stop_wait_time, [this] { return all_cycles_stopped(); });
  if (phase_ == run_phase::stopping) set_phase(run_phase::idle);
}

void run_host::abandon(run_end_kind how) {
  delete_cycles();
  session_.abandon(how);
  stop_wait_.cancel();
  set_phase(run_phase::idle);
}

bool run_host::all_cycles_stopped() const {
  return std::all_of(cycles_.begin(), cycles_.end(),
                     [](const auto& cycle) { return !cycle || cycle->stopped(); });
}

void run_host::set_phase(run_phase phase) {
  if (std::exchange(phase_, phase) != phase) emit phase_changed(phase);
}

void run_host::alert_raised(std::size_t, const episode_alert& alert) {
  notifier_.notify(QString::fromStdString(alert.summary), QString::fromStdString(alert.body));
}

}  // namespace quorvel
