// Two probe cycles with the real echo probe, a silent gateway and an external target that answers
// after 20 ms, while a 10 ms timer on the GUI thread measures how late that thread handles events.
// Prints the longest stall, the spacing of each channel's probes and the process's CPU use; exits 1
// when the stall or a spacing misses its goal.
// Sends echo requests: run it only through scripts/bench-stall (private namespace, loopback only).
#include "bench_goals.h"
#include "desktop/probe_cycle.h"
#include "echo_responder.h"

#include <QCoreApplication>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

using namespace quorvel;
using steady = std::chrono::steady_clock;

namespace {

constexpr const char* silent_target = "127.0.0.2";
constexpr const char* answering_target = "127.0.0.3";
constexpr int answer_delay_ms = 20;
constexpr int stall_timer_ms = 10;
constexpr double stall_goal_ms = 30;

double ms_between(steady::time_point from, steady::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The responder lives in a child process, so that its work is not counted as this process's.
// Returns the write end of a pipe whose closing (at our exit) ends the child, or -1.
int start_responder() {
  int ready[2];
  int hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
  if (fork() == 0) {
    close(ready[0]);
    close(hold[1]);
    testing::echo_responder responder;
    responder.set_script(silent_target, {testing::echo_action::drop});
    responder.set_script(answering_target, {testing::echo_action::reply, answer_delay_ms});
    if (!responder.running()) std::fprintf(stderr, "%s\n", responder.failure().c_str());
    const char ok = responder.running() ? 1 : 0;
    [[maybe_unused]] const auto written = write(ready[1], &ok, 1);
    char byte;
    while (read(hold[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  char ok = 0;
  const bool answered = read(ready[0], &ok, 1) == 1 && ok == 1;
  close(ready[0]);
  return answered ? hold[1] : -1;
}

// When each probe of a channel started; written by the probe threads.
class probe_starts {
public:
  channel_probe wrap(channel_probe inner) {
    return [this, inner](const std::string& host, int timeout_ms, const probe_cancel& cancel) {
      {
        std::lock_guard lock(mutex_);
        at_.push_back(steady::now());
      }
      return inner(host, timeout_ms, cancel);
    };
  }

  // The goal: every spacing within the tolerance of the target.
  void print(const char* name, double target_ms, double tolerance_ms, bench::goals& goals) const {
    std::lock_guard lock(mutex_);
    std::vector<double> spacing;
    for (std::size_t i = 1; i < at_.size(); ++i) spacing.push_back(ms_between(at_[i - 1], at_[i]));
    if (spacing.empty()) {
      std::printf("%-9s probes: %zu, too few for a spacing %s\n", name, at_.size(),
                  goals.verdict(false));
      return;
    }
    const double mean = std::accumulate(spacing.begin(), spacing.end(), 0.0) / spacing.size();
    const auto [low, high] = std::minmax_element(spacing.begin(), spacing.end());
    const auto near = std::count_if(spacing.begin(), spacing.end(), [&](double ms) {
      return std::abs(ms - target_ms) <= tolerance_ms;
    });
    std::printf(
        "%-9s probes: %3zu  spacing mean %8.2f ms  min %8.2f  max %8.2f  "
        "(goal %.0f +- %.0f: %td of %zu within) %s\n",
        name, at_.size(), mean, *low, *high, target_ms, tolerance_ms, near, spacing.size(),
        goals.verdict(static_cast<std::size_t>(near) == spacing.size()));
  }

private:
  mutable std::mutex mutex_;
  std::vector<steady::time_point> at_;
};

// The lateness of a 10 ms precise timer: how long the GUI thread left an event waiting.
class stall_meter {
public:
  stall_meter() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
  }
  void start() {
    last_ = steady::now();
    timer_.start(stall_timer_ms);
  }
  void stop() { timer_.stop(); }
  double longest_ms() const { return longest_ms_; }
  long fired() const { return fired_; }

private:
  void note() {
    const steady::time_point now = steady::now();
    longest_ms_ = std::max(longest_ms_, ms_between(last_, now) - stall_timer_ms);
    last_ = now;
    ++fired_;
  }

  QTimer timer_;
  steady::time_point last_;
  double longest_ms_ = 0.0;
  long fired_ = 0;
};

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const char* in_namespace = std::getenv("QUORVEL_IN_TEST_NETNS");
  if (!in_namespace || std::string(in_namespace) != "1") {
    std::fprintf(stderr,
                 "gui_stall_bench sends echo requests: run it through scripts/bench-stall\n");
    return 2;
  }
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  if (start_responder() < 0) {
    std::fprintf(stderr, "gui_stall_bench: the echo responder could not start\n");
    return 1;
  }
  QCoreApplication app(argc, argv);
  if (const echo_availability echo = check_echo_available(); !echo.available) {
    std::fprintf(stderr, "gui_stall_bench: %s\n", echo.reason.c_str());
    return 1;
  }

  run_session session;
  // Records high-ping and timeout episodes at every tick, as a window with its boxes ticked would.
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel)
    for (const episode_kind kind : episode_kinds)
      session.set_record_options(channel, kind, {true, 500, 0});
  session.start(silent_target, answering_target);
  probe_starts gateway_starts;
  probe_starts external_starts;
  probe_cycle gateway_cycle(session, 0, gateway_starts.wrap(icmp_channel_probe()));
  probe_cycle external_cycle(session, 1, external_starts.wrap(icmp_channel_probe()));
  int wound_down = 0;
  for (probe_cycle* cycle : {&gateway_cycle, &external_cycle}) {
    QObject::connect(cycle, &probe_cycle::wound_down, [&] {
      if (++wound_down == 2) app.quit();
    });
  }
  stall_meter stalls;
  QTimer::singleShot(seconds * 1000, [&] { session.stop(); });

  const double cpu_before = cpu_seconds();
  const steady::time_point began = steady::now();
  stalls.start();
  gateway_cycle.arm();
  external_cycle.arm();
  app.exec();
  stalls.stop();
  const double wall = ms_between(began, steady::now()) / 1000.0;
  const double cpu = cpu_seconds() - cpu_before;

  std::printf("run: %d s asked, %.2f s until both channels wound down\n", seconds, wall);
  bench::goals goals;
  std::printf("longest GUI stall: %.2f ms over %ld timer events of %d ms (goal < %.0f ms) %s\n",
              stalls.longest_ms(), stalls.fired(), stall_timer_ms, stall_goal_ms,
              goals.verdict(stalls.longest_ms() < stall_goal_ms));
  external_starts.print("external", 1020, 5, goals);
  gateway_starts.print("gateway", 6000, 50, goals);
  std::printf("log lines: external %zu, gateway %zu; external mean round trip %.2f ms\n",
              session.log(1).line_count(), session.log(0).line_count(),
              session.channel(1).stats.mean_rtt_ms);
  std::printf("CPU: %.3f s in %.2f s = %.3f %% of one core\n", cpu, wall, 100.0 * cpu / wall);
  return goals.exit_code();
}
