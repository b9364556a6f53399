#include "monitor/tick_gap.h"

#include <ctime>
#include <string>

namespace quorvel {

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;

std::int64_t read_ns(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return 0;
  return static_cast<std::int64_t>(now.tv_sec) * ns_per_second + now.tv_nsec;
}

}  // namespace

tick_clocks read_tick_clocks() { return {read_ns(CLOCK_MONOTONIC), read_ns(CLOCK_BOOTTIME)}; }

tick_clocks advanced_by(const tick_clocks& clocks, std::int64_t ns) {
  return {clocks.monotonic_ns + ns, clocks.boottime_ns + ns};
}

tick_gap classify_tick_gap(const tick_clocks& due, const tick_clocks& ran,
                           std::int64_t threshold_ns) {
  const std::int64_t late_running = ran.monotonic_ns - due.monotonic_ns;
  const std::int64_t late_in_all = ran.boottime_ns - due.boottime_ns;
  const std::int64_t whole_seconds = late_in_all / ns_per_second;
  if (late_in_all - late_running > threshold_ns) return {tick_gap_kind::slept, whole_seconds};
  if (late_running > threshold_ns) return {tick_gap_kind::paused, whole_seconds};
  return {};
}

std::vector<run_event> gap_events(const tick_gap& gap, const time_value& ran_at) {
  time_value began = ran_at;
  began.utc_seconds -= gap.seconds;
  switch (gap.kind) {
    case tick_gap_kind::slept:
      return {{began, run_event_kind::sleep, {}}, {ran_at, run_event_kind::wake, {}}};
    case tick_gap_kind::paused:
      return {{ran_at, run_event_kind::pause, std::to_string(gap.seconds)}};
    case tick_gap_kind::on_time:
      break;
  }
  return {};
}

}  // namespace quorvel
