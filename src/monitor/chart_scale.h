// The round-trip scale of the latency chart, shared by the chart window and the report's chart so
// that both read alike: the top of the axis and its label step. The time axis is time_axis.h.
#pragma once

namespace quorvel {

// The smallest of 1, 2 and 5 times a power of ten that holds `value`, 10 at least.
double nice_top(double value);
// The step between the round-trip labels of an axis up to `top`.
double tick_step_of_top(double top);

}  // namespace quorvel
