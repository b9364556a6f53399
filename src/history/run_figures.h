// The figures of a run that the history list shows without reading its probes: probes and losses
// per channel, the number of outages and the longest one. An outage (outage_least_lost in
// monitor/channels.h) lasts from the first lost probe's time to the next answered probe's (or the
// start of a sleep or pause, or the end of the run).
#pragma once

#include "monitor/channels.h"
#include "monitor/probe_record.h"
#include "monitor/run_events.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quorvel::history {

struct run_figures {
  std::array<std::int64_t, probe_channel_count> probes{};
  std::array<std::int64_t, probe_channel_count> lost{};
  std::int64_t outages = 0;
  std::int64_t longest_outage_s = 0;
  bool operator==(const run_figures&) const = default;
};

class figures_tracker {
public:
  void add(std::size_t channel, std::int64_t utc_seconds, std::int32_t result);
  // A sleep or a pause ends each channel's row of lost probes where it began: a lost probe
  // before a lid is closed and two after it opens are no outage of several hours.
  void add_event(const run_event& event);
  // The figures so far; an outage still going on counts up to its channel's last probe.
  run_figures current() const { return with_open_outages(-1); }
  // The figures of a run that ended at `end_utc`.
  run_figures at_end(std::int64_t end_utc) const { return with_open_outages(end_utc); }

private:
  struct channel_state {
    std::int64_t lost_in_row = 0;
    std::int64_t first_lost_utc = 0;
    std::int64_t last_utc = 0;
    std::optional<std::int64_t> unmonitored_since;  // met by no later probe yet
  };
  static std::int64_t row_end(const channel_state& state, std::int64_t until);
  void close_outage(const channel_state& state, std::int64_t until, run_figures& figures) const;
  run_figures with_open_outages(std::int64_t end_utc) const;

  run_figures closed_;
  std::array<channel_state, probe_channel_count> channels_{};
};

}  // namespace quorvel::history
