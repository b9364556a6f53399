#include "history/history_follower.h"

#include <utility>

namespace quorvel::history {

void follower::run_started(const run_start_info& info) {
  writer_.run_started(info.time, info.gateway, info.external, info.options,
                      std::exchange(next_at_login_, false));
}

void follower::run_ended(const time_value& time, run_end_kind how) { writer_.run_ended(time, how); }

void follower::record_options_changed(const time_value& time, const record_options& options) {
  writer_.options_changed(time, options);
}

void follower::probe_logged(std::size_t channel, std::int32_t result, const time_value& time) {
  writer_.probe(channel, time, result);
}

void follower::episode_recorded(std::size_t channel, episode_kind kind,
                                const episode_record& record) {
  writer_.episode_recorded(channel, kind, record.start, record.duration_ms);
}

void follower::run_event_noted(const run_event& event) {
  writer_.event(event);
  // What is stored must survive the sleep, whatever the battery does meanwhile.
  if (event.kind == run_event_kind::sleep) writer_.make_durable();
}

}  // namespace quorvel::history
