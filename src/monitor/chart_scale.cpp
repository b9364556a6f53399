#include "monitor/chart_scale.h"

#include <cmath>
#include <initializer_list>

namespace quorvel {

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

}  // namespace quorvel
