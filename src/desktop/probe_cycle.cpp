#include "desktop/probe_cycle.h"

#include "monitor/channels.h"
#include "monitor/tick_gap.h"
#include "system/uptime_clock.h"

#include <QMetaObject>
#include <QPointer>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvel {

namespace {

// A probe honours its cancel within microseconds; one that does not is left to finish alone.
constexpr std::chrono::milliseconds abandon_wait{100};
constexpr std::int64_t ns_per_ms = 1'000'000;

// What the channel's worker shares with its cycle. The cycle may go away while a probe runs: it
// then clears `receiver` and sets `quit` under the mutex, and the worker hands its result to nobody
// and ends.
struct worker_state {
  probe_cancel cancel;  // fired once, when the cycle goes away
  std::mutex mutex;
  std::condition_variable changed;
  QObject* receiver = nullptr;       // guarded by mutex
  std::optional<std::string> order;  // the host of the next probe; guarded by mutex
  bool quit = false;                 // guarded by mutex
  bool ended = false;                // guarded by mutex
};

std::int32_t run_prober(const channel_probe& prober, const std::string& host,
                        const probe_cancel& cancel) {
  try {
    return prober(host, probe_timeout_ms, cancel);
  } catch (...) {
    return -1;  // a probe that fails in any way is no answer
  }
}

// Timed here, name resolution included: a timeout episode opened by an early -1 (an error
// report, a name that did not resolve) lasted only this long, not the whole timeout.
probe_outcome timed_probe(const channel_probe& prober, const std::string& host,
                          const probe_cancel& cancel) {
  const std::int64_t before = read_uptime();
  const std::int32_t result = run_prober(prober, host, cancel);
  return {result, static_cast<std::int32_t>((read_uptime() - before) / uptime_units_per_ms)};
}

}  // namespace

struct probe_cycle::impl {
  impl(probe_cycle& owner, run_session& session, std::size_t channel, channel_probe prober)
      : owner(owner), session(session), channel(channel), prober(std::move(prober)) {
    timer.setParent(&owner);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &owner, [this] { on_timer(); });
  }

  probe_cycle& owner;
  run_session& session;
  const std::size_t channel;
  const channel_probe prober;
  QTimer timer;
  bool in_tick = false;
  bool held = false;
  bool resume_on_wake = false;
  tick_clocks tick_due{};       // when the armed timer is due
  tick_clocks probe_started{};  // when the probe under way began
  // The channel's one worker, started at its first probe and kept for the cycle's life: it waits
  // for an order, probes, hands the result back and waits again. A hold over a sleep lets it go
  // with the probe it was on; the next probe starts another.
  std::shared_ptr<worker_state> shared;
  std::thread worker;

  void start_timer(int ms) {
    tick_due = advanced_by(read_tick_clocks(), ms * ns_per_ms);
    timer.start(ms);
  }

  void on_timer() {
    timer.stop();
    // A late tick tells of a stretch the program did not run; the tick itself is as usual.
    session.check_gap(tick_due, read_tick_clocks());
    in_tick = true;
    session.begin_tick(channel);
    start_probe();
  }

  void start_probe() {
    probe_started = read_tick_clocks();
    if (!worker.joinable()) {
      shared = std::make_shared<worker_state>();
      shared->receiver = &owner;
      try {
        worker = std::thread(work, shared, prober, this);
        // Named for what it is in top, perf and a crash report: "probe wg", "probe ww".
        const std::string name = std::string("probe ") + channel_table.at(channel).infix;
        pthread_setname_np(worker.native_handle(), name.c_str());
      } catch (const std::system_error&) {
        // No thread to probe with: the tick still runs, as a probe without an answer.
        QMetaObject::invokeMethod(
            &owner, [this, state = shared] { on_result(state, probe_outcome{}); },
            Qt::QueuedConnection);
        return;
      }
    }
    {
      const std::lock_guard lock(shared->mutex);
      shared->order = session.target_host(channel);
    }
    // Outside the lock: a worker woken while it is held would only sleep again until it is free.
    shared->changed.notify_all();
  }

  // The worker: runs off the GUI thread with its own copies; `self` is only passed back.
  static void work(std::shared_ptr<worker_state> state, channel_probe prober, impl* self) {
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->changed.wait(lock, [&] { return state->quit || state->order; });
      if (state->quit) break;
      const std::string host = std::move(*state->order);
      state->order.reset();
      lock.unlock();
      const probe_outcome outcome = timed_probe(prober, host, state->cancel);
      lock.lock();
      if (state->receiver) {
        // Queued to the receiver: a call still queued when the receiver is destroyed is dropped.
        QMetaObject::invokeMethod(
            state->receiver, [self, state, outcome] { self->on_result(state, outcome); },
            Qt::QueuedConnection);
      }
    }
    state->ended = true;
    state->changed.notify_all();
  }

  void on_result(const std::shared_ptr<worker_state>& from, probe_outcome outcome) {
    if (from != shared || !in_tick) return;  // a worker let go over a sleep
    // A probe that crossed a sleep or a pause of the program says nothing about the network.
    const tick_clocks longest = advanced_by(probe_started, probe_timeout_ms * ns_per_ms);
    if (session.check_gap(longest, read_tick_clocks())) {
      end_tick([this] { return session.drop_tick(channel); });
    } else {
      end_tick([this, outcome] { return session.finish_tick(channel, outcome); });
    }
  }

  template <class Finish>
  void end_tick(Finish finish) {
    const QPointer<probe_cycle> alive(&owner);  // an observer may destroy the cycle
    const bool goes_on = finish();
    if (!alive) return;
    in_tick = false;
    if (goes_on && held) {
      resume_on_wake = true;  // the tick dropped by a hold: the wake starts the next
    } else if (goes_on) {
      start_timer(probe_period_ms);
    } else {
      emit owner.wound_down();
    }
    if (alive) emit owner.tick_finished();
  }

  void hold() {
    if (held) return;
    held = true;
    resume_on_wake = timer.isActive();
    timer.stop();
    if (!in_tick) return;
    end_worker();
    end_tick([this] { return session.drop_tick(channel); });
  }

  void resume() {
    if (!std::exchange(held, false) || !std::exchange(resume_on_wake, false)) return;
    start_timer(0);
  }

  // Ends the worker, cancelling a probe under way, without waiting for its timeout.
  void end_worker() {
    if (!worker.joinable()) return;
    shared->cancel.cancel();
    std::unique_lock lock(shared->mutex);
    shared->receiver = nullptr;
    shared->quit = true;
    shared->changed.notify_all();
    const bool ended =
        shared->changed.wait_for(lock, abandon_wait, [this] { return shared->ended; });
    lock.unlock();
    if (ended) {
      worker.join();
    } else {
      worker.detach();  // it holds its own copies and hands its result to nobody
    }
  }
};

probe_cycle::probe_cycle(run_session& session, std::size_t channel, channel_probe prober,
                         QObject* parent)
    : QObject(parent), impl_(std::make_unique<impl>(*this, session, channel, std::move(prober))) {}

probe_cycle::~probe_cycle() { impl_->end_worker(); }

QTimer& probe_cycle::timer() { return impl_->timer; }

void probe_cycle::arm() {
  impl_->held = false;
  impl_->resume_on_wake = false;
  if (!impl_->in_tick) impl_->start_timer(probe_period_ms);
}

void probe_cycle::hold() { impl_->hold(); }

void probe_cycle::resume() { impl_->resume(); }

bool probe_cycle::busy() const { return impl_->in_tick; }

bool probe_cycle::stopped() const { return !impl_->timer.isActive() && !impl_->in_tick; }

}  // namespace quorvel
