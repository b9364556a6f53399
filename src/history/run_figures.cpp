#include "history/run_figures.h"

#include <algorithm>

namespace quorvel::history {

void figures_tracker::close_outage(const channel_state& state, std::int64_t until,
                                   run_figures& figures) const {
  if (state.lost_in_row < outage_least_lost) return;
  ++figures.outages;
  figures.longest_outage_s =
      std::max(figures.longest_outage_s, std::max<std::int64_t>(0, until - state.first_lost_utc));
}

// A row of lost probes goes on to `until` unless time not monitored began before.
std::int64_t figures_tracker::row_end(const channel_state& state, std::int64_t until) {
  return state.unmonitored_since ? std::min(*state.unmonitored_since, until) : until;
}

void figures_tracker::add_event(const run_event& event) {
  const std::optional<std::int64_t> since = unmonitored_since(event);
  if (!since) return;
  for (channel_state& state : channels_)
    state.unmonitored_since = std::min(state.unmonitored_since.value_or(*since), *since);
}

void figures_tracker::add(std::size_t channel, std::int64_t utc_seconds, std::int32_t result) {
  channel_state& state = channels_[channel];
  // The first probe after time not monitored begins a new row; one stamped before that time (an
  // answer that came late) still belongs to the row before it.
  if (state.unmonitored_since && *state.unmonitored_since < utc_seconds) {
    close_outage(state, *state.unmonitored_since, closed_);
    state.lost_in_row = 0;
    state.unmonitored_since.reset();
  }
  ++closed_.probes[channel];
  state.last_utc = utc_seconds;
  if (result < 0) {
    ++closed_.lost[channel];
    if (state.lost_in_row++ == 0) state.first_lost_utc = utc_seconds;
    return;
  }
  close_outage(state, utc_seconds, closed_);
  state.lost_in_row = 0;
}

run_figures figures_tracker::with_open_outages(std::int64_t end_utc) const {
  run_figures figures = closed_;
  for (const channel_state& state : channels_)
    close_outage(state, row_end(state, end_utc >= 0 ? end_utc : state.last_utc), figures);
  return figures;
}

}  // namespace quorvel::history
