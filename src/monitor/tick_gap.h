// A tick that runs late: was the machine asleep, or was the program itself stopped? Both clocks
// stand still for a stopped program, but CLOCK_BOOTTIME keeps counting while the machine sleeps
// and CLOCK_MONOTONIC does not; their difference over the gap tells the two apart. Time the
// program did not run is not monitored: no loss may be counted for it.
#pragma once

#include "monitor/run_events.h"
#include "text/time_value.h"

#include <cstdint>
#include <vector>

namespace quorvel {

// Nanoseconds on both clocks at one moment.
struct tick_clocks {
  std::int64_t monotonic_ns = 0;
  std::int64_t boottime_ns = 0;
  bool operator==(const tick_clocks&) const = default;
};

tick_clocks read_tick_clocks();

// `clocks` moved on by `ns` on both clocks: the moment a tick is due after the last one.
tick_clocks advanced_by(const tick_clocks& clocks, std::int64_t ns);

enum class tick_gap_kind : std::uint8_t {
  on_time,  // at most the threshold late
  slept,    // the machine slept in between
  paused,   // the program was stopped (or starved) in between
};

struct tick_gap {
  tick_gap_kind kind = tick_gap_kind::on_time;
  // Whole seconds the tick was late (on CLOCK_BOOTTIME, so a sleep's full length is counted).
  std::int64_t seconds = 0;
  bool operator==(const tick_gap&) const = default;
};

inline constexpr std::int64_t tick_gap_threshold_ns = 2'000'000'000;

// The gap between when a tick was `due` and when it `ran`. Slept when CLOCK_BOOTTIME advanced
// more than CLOCK_MONOTONIC by over the threshold; paused when late by over the threshold with
// both clocks alike.
tick_gap classify_tick_gap(const tick_clocks& due, const tick_clocks& ran,
                           std::int64_t threshold_ns = tick_gap_threshold_ns);

// The events of a gap found at `ran_at` (wall clock): a sleep stamped where it began and the wake
// at `ran_at`, or a pause stamped at `ran_at` with its whole seconds, as a pause is always
// noted when the program runs again; none when on time.
std::vector<run_event> gap_events(const tick_gap& gap, const time_value& ran_at);

}  // namespace quorvel
