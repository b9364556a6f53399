#include "desktop/probe_cycle.h"

#include "monitor/channels.h"
#include "system/uptime_clock.h"

#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvel {

namespace {

// A probe honours its cancel within microseconds; one that does not is left to finish alone.
constexpr std::chrono::milliseconds abandon_wait{100};

// What one probe thread shares with its cycle. The cycle may go away while the probe runs: it then
// clears `receiver` under the mutex, and the thread hands its result to nobody.
struct probe_handoff {
  probe_cancel cancel;
  std::mutex mutex;
  std::condition_variable done_signal;
  QObject* receiver = nullptr;  // guarded by mutex
  bool done = false;            // guarded by mutex
};

std::int32_t run_prober(const probe_function& prober, const std::string& host,
                        const probe_cancel& cancel) {
  try {
    return prober(host, probe_timeout_ms, cancel);
  } catch (...) {
    return -1;  // a probe that fails in any way is no answer
  }
}

// Timed here, name resolution included: a timeout episode opened by an early -1 (an error
// report, a name that did not resolve) lasted only this long, not the whole timeout.
probe_outcome timed_probe(const probe_function& prober, const std::string& host,
                          const probe_cancel& cancel) {
  const std::int64_t before = read_uptime();
  const std::int32_t result = run_prober(prober, host, cancel);
  return {result, static_cast<std::int32_t>((read_uptime() - before) / uptime_units_per_ms)};
}

}  // namespace

struct probe_cycle::impl {
  impl(probe_cycle& owner, run_session& session, std::size_t channel, probe_function prober)
      : owner(owner), session(session), channel(channel), prober(std::move(prober)) {
    timer.setParent(&owner);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &owner, [this] { on_timer(); });
  }

  probe_cycle& owner;
  run_session& session;
  const std::size_t channel;
  const probe_function prober;
  QTimer timer;
  bool in_tick = false;
  std::shared_ptr<probe_handoff> handoff;  // set while a probe runs
  std::thread worker;

  void on_timer() {
    timer.stop();
    in_tick = true;
    session.begin_tick(channel);
    start_probe();
  }

  void start_probe() {
    handoff = std::make_shared<probe_handoff>();
    handoff->receiver = &owner;
    try {
      worker = std::thread(probe_thread, handoff, session.target_host(channel), prober, this);
    } catch (const std::system_error&) {
      // No thread to probe with: the tick still runs, as a probe without an answer.
      QMetaObject::invokeMethod(
          &owner, [this, h = handoff] { on_result(h, probe_outcome{}); }, Qt::QueuedConnection);
    }
  }

  // Runs off the GUI thread with copies of everything it reads; `self` is only passed back.
  static void probe_thread(std::shared_ptr<probe_handoff> h, std::string host,
                           probe_function prober, impl* self) {
    const probe_outcome outcome = timed_probe(prober, host, h->cancel);
    std::lock_guard lock(h->mutex);
    if (h->receiver) {
      // Queued to the receiver: a call still queued when the receiver is destroyed is dropped.
      QMetaObject::invokeMethod(
          h->receiver, [self, h, outcome] { self->on_result(h, outcome); }, Qt::QueuedConnection);
    }
    h->done = true;
    h->done_signal.notify_all();
  }

  void on_result(const std::shared_ptr<probe_handoff>& from, probe_outcome outcome) {
    if (from != handoff) return;
    if (worker.joinable()) worker.join();  // the thread has only its last lines left to run
    handoff.reset();
    end_tick(outcome);
  }

  void end_tick(probe_outcome outcome) {
    const QPointer<probe_cycle> alive(&owner);  // an observer may destroy the cycle
    const bool goes_on = session.finish_tick(channel, outcome);
    if (!alive) return;
    in_tick = false;
    if (goes_on) {
      timer.start(probe_period_ms);
    } else {
      emit owner.wound_down();
    }
    if (alive) emit owner.tick_finished();
  }

  // Cancels a probe under way and lets it go without waiting for its timeout.
  void abandon_probe() {
    if (!handoff) return;
    handoff->cancel.cancel();
    std::unique_lock lock(handoff->mutex);
    handoff->receiver = nullptr;
    const bool finished =
        handoff->done_signal.wait_for(lock, abandon_wait, [this] { return handoff->done; });
    lock.unlock();
    if (!worker.joinable()) return;
    if (finished) {
      worker.join();
    } else {
      worker.detach();  // it holds its own copies and hands its result to nobody
    }
  }
};

probe_cycle::probe_cycle(run_session& session, std::size_t channel, probe_function prober,
                         QObject* parent)
    : QObject(parent), impl_(std::make_unique<impl>(*this, session, channel, std::move(prober))) {}

probe_cycle::~probe_cycle() { impl_->abandon_probe(); }

QTimer& probe_cycle::timer() { return impl_->timer; }

void probe_cycle::arm() {
  if (!impl_->in_tick) impl_->timer.start(probe_period_ms);
}

bool probe_cycle::busy() const { return impl_->in_tick; }

bool probe_cycle::stopped() const { return !impl_->timer.isActive() && !impl_->in_tick; }

}  // namespace quorvel
