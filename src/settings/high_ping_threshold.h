// The high-ping threshold's rule: its default, and how a threshold too small to mean anything
// reads. It sits in the settings, the lowest room that needs it (for the option's default); the
// episode recorder, the report and the windows take it from here.
#pragma once

#include <cstdint>

namespace quorvel {

inline constexpr std::int32_t default_high_ping_threshold_ms = 500;
// The smallest threshold kept; below it (an empty, zero or negative box) the default holds.
inline constexpr std::int32_t least_high_ping_threshold_ms = 1;

constexpr std::int32_t high_ping_threshold_in_effect(std::int32_t threshold_ms) {
  return threshold_ms < least_high_ping_threshold_ms ? default_high_ping_threshold_ms
                                                     : threshold_ms;
}

}  // namespace quorvel
