// The scales of the latency chart, shared by the chart window and the report's chart so that both
// read alike: the top of the round-trip axis, its label step, and the step of the time labels.
#pragma once

#include <cstdint>

namespace quorvel {

// Time labels stand at least this many pixels apart.
inline constexpr int chart_tick_spacing_px = 90;

// The smallest of 1, 2 and 5 times a power of ten that holds `value`, 10 at least.
double nice_top(double value);
// The step between the round-trip labels of an axis up to `top`.
double tick_step_of_top(double top);
// The step between time labels, in seconds, over `span_s` seconds drawn `width_px` wide: the
// smallest round step (1 s to a week) that keeps the labels chart_tick_spacing_px apart.
std::int64_t time_step_for(double span_s, int width_px);

}  // namespace quorvel
