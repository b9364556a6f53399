#include "monitor/time_axis.h"

#include <array>
#include <cmath>

namespace quorvel {

namespace {

// Placed on round local clock times.
constexpr std::array<std::int64_t, 19> time_steps{1,     2,     5,     10,    15,    30,   60,
                                                  120,   300,   600,   900,   1800,  3600, 7200,
                                                  10800, 21600, 43200, 86400, 604800};

constexpr std::int64_t minute_s = 60;
constexpr std::int64_t hour_s = 3600;
constexpr std::int64_t day_s = 86400;

}  // namespace

std::int64_t time_step_for(double span_s, int width_px) {
  for (const std::int64_t step : time_steps) {
    if (static_cast<double>(step) / span_s * width_px >= chart_tick_spacing_px) return step;
  }
  return time_steps.back();
}

std::vector<std::int64_t> time_ticks(double begin, double end, std::int64_t step,
                                     std::int64_t utc_offset_seconds) {
  const auto first =
      static_cast<std::int64_t>(std::ceil((begin + utc_offset_seconds) / step)) * step -
      utc_offset_seconds;
  std::vector<std::int64_t> ticks;
  for (std::int64_t tick = first; static_cast<double>(tick) < end; tick += step)
    ticks.push_back(tick);
  return ticks;
}

std::string time_label(const time_value& tick, std::int64_t step) {
  const std::string stamp = stamp_text(tick);  // "yyyy-MM-dd HH:mm:ss"
  if (step >= day_s || (stamp.compare(11, 8, "00:00:00") == 0 && step >= hour_s))
    return stamp.substr(5, 5);
  return stamp.substr(11, step < minute_s ? 8 : 5);
}

}  // namespace quorvel
