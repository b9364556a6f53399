// A scripted run for the history tests and benchmark: both channels, stretches of lost probes
// (3 or more in a row, 2 in a row, one still open at the end), a zone change, and long and zero
// round trips; with a brute-force reading of what its figures must be.
#pragma once

#include "history/history_writer.h"
#include "history/run_figures.h"
#include "monitor/probe_record.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quorvel::testing {

struct scripted_probe {
  std::size_t channel = 0;
  time_value time;
  std::int32_t result = -1;
};

inline std::vector<scripted_probe> scripted_probes(std::int64_t start_utc, int count) {
  std::vector<scripted_probe> probes;
  for (int i = 0; i < count; ++i) {
    const std::size_t channel = (i % 5 == 4) ? 0 : static_cast<std::size_t>(i % 2);
    const int step = i / 2;
    std::int32_t result = 1 + (i * 7) % 90;
    if (i % 11 == 0) result = 0;
    if (i % 13 == 0) result = 4999;
    const bool gateway_lost = (step >= 20 && step < 26) || (step >= 40 && step < 42);
    const bool external_lost = step >= 10 && step < 13;
    if ((channel == 0 && gateway_lost) || (channel == 1 && external_lost)) result = -1;
    if (channel == 0 && i >= count - 12) result = -1;  // an outage still open at the end
    const std::int32_t offset = i < count / 2 ? 8 * 3600 : 9 * 3600;
    probes.push_back({channel, {start_utc + step, offset}, result});
  }
  return probes;
}

// The figures read the slow way: each channel's probes in order, each stretch of lost ones.
inline history::run_figures brute_force_figures(const std::vector<scripted_probe>& probes,
                                                std::int64_t end_utc) {
  history::run_figures figures;
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
    std::vector<scripted_probe> own;
    std::copy_if(probes.begin(), probes.end(), std::back_inserter(own),
                 [&](const scripted_probe& p) { return p.channel == channel; });
    figures.probes[channel] = static_cast<std::int64_t>(own.size());
    for (std::size_t i = 0; i < own.size();) {
      if (own[i].result >= 0) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < own.size() && own[j].result < 0) ++j;
      figures.lost[channel] += static_cast<std::int64_t>(j - i);
      if (j - i >= 3) {
        ++figures.outages;
        const std::int64_t until = j < own.size() ? own[j].time.utc_seconds : end_utc;
        figures.longest_outage_s =
            std::max(figures.longest_outage_s, until - own[i].time.utc_seconds);
      }
      i = j;
    }
  }
  return figures;
}

}  // namespace quorvel::testing
