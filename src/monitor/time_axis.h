// The time axis of the latency chart, shared by the chart window and the report's chart so that
// both read alike: the step between its labels, the round local clock times they stand on, and
// their texts.
#pragma once

#include "text/time_value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// Time labels stand at least this many pixels apart.
inline constexpr int chart_tick_spacing_px = 90;

// The step between time labels, in seconds, over `span_s` seconds drawn `width_px` wide: the
// smallest round step (1 s to a week) that keeps the labels chart_tick_spacing_px apart.
std::int64_t time_step_for(double span_s, int width_px);
// The times in [begin, end) that are whole multiples of `step` on the local clock of a zone
// `utc_offset_seconds` ahead of UTC, in order.
std::vector<std::int64_t> time_ticks(double begin, double end, std::int64_t step,
                                     std::int64_t utc_offset_seconds);
// The label of a tick at `tick`: the date ("MM-DD") for a step of a day or more, and at midnight
// for a step of an hour or more; else the clock time, with seconds below a step of a minute.
std::string time_label(const time_value& tick, std::int64_t step);

}  // namespace quorvel
