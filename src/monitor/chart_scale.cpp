#include "monitor/chart_scale.h"

#include <array>
#include <cmath>

namespace quorvel {

namespace {

// Placed on round local clock times.
constexpr std::array<std::int64_t, 19> time_steps{1,     2,     5,     10,    15,    30,   60,
                                                  120,   300,   600,   900,   1800,  3600, 7200,
                                                  10800, 21600, 43200, 86400, 604800};

}  // namespace

double nice_top(double value) {
  if (value <= 10.0) return 10.0;
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (const double mantissa : {1.0, 2.0, 5.0, 10.0}) {
    if (mantissa * power >= value) return mantissa * power;
  }
  return 10.0 * power;
}

double tick_step_of_top(double top) {
  const double power = std::pow(10.0, std::floor(std::log10(top) + 1e-9));
  return std::lround(top / power) == 2 ? top / 4.0 : top / 5.0;
}

std::int64_t time_step_for(double span_s, int width_px) {
  for (const std::int64_t step : time_steps) {
    if (static_cast<double>(step) / span_s * width_px >= chart_tick_spacing_px) return step;
  }
  return time_steps.back();
}

}  // namespace quorvel
