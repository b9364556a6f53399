#include "monitor/run_session.h"

#include "monitor/latency_stats.h"
#include "monitor/run_event_lines.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

const std::string start_text(run_start_line);
const std::string stop_text = "\r\n" + std::string(run_stop_line);

}  // namespace

run_session::run_session() : clock_(&system_episode_clock()) {
  for (std::size_t i = 0; i < probe_channel_count; ++i) logs_[i].attach(records_, i);
}

void run_session::add_observer(run_observer& observer) { observers_.push_back(&observer); }

void run_session::remove_observer(run_observer& observer) { std::erase(observers_, &observer); }

void run_session::set_episode_clock(episode_clock& clock) { clock_ = &clock; }

// Each observer in the order added; a copy, so that an observer may leave during the call.
template <class Step>
void run_session::tell(Step step) {
  const std::vector<run_observer*> observers = observers_;
  for (run_observer* observer : observers) {
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
      step(*observer);
  }
}

void run_session::reset() {
  records_.clear();
  events_.clear();
  for (std::size_t i = 0; i < probe_channel_count; ++i) {
    logs_[i].clear();
    for (const episode_kind kind : episode_kinds) {
      channels_[i].records(kind).clear();
      channels_[i].tracker(kind).is_open = false;
    }
  }
  tell([](run_observer& o) { o.run_reset(); });
}

void run_session::start(std::string gateway, std::string external) {
  // A run that still had a channel ticking (a start during its final probe) ends here.
  if (in_run()) end_run(run_end_kind::stopped);
  channels_[0].target_host = std::move(gateway);
  channels_[1].target_host = std::move(external);
  for (std::size_t i = 0; i < probe_channel_count; ++i) {
    channels_[i].stats_reset_pending = true;
    running_ = true;
    in_run_[i] = true;
    append_text(i, start_text);
  }
  run_start_ = time_now();
  run_end_.reset();
  const run_start_info info{*run_start_, channels_[0].target_host, channels_[1].target_host,
                            options_};
  tell([&](run_observer& o) { o.run_started(info); });
}

void run_session::stop() {
  running_ = false;
  tell([](run_observer& o) { o.run_stopping(); });
}

void run_session::abandon(run_end_kind how) {
  running_ = false;
  if (in_run()) end_run(how);
}

void run_session::end_run(run_end_kind how) {
  in_run_.fill(false);
  const time_value now = time_now();
  run_end_ = now;
  tell([&](run_observer& o) { o.run_ended(now, how); });
}

const std::string& run_session::target_host(std::size_t channel) const {
  return channels_.at(channel).target_host;
}

void run_session::begin_tick(std::size_t channel) {
  running_at_probe_start_.at(channel) = running_;
  probe_channel& state = channels_.at(channel);
  if (state.stats_reset_pending) {
    state.stats = latency_stats{};
    state.stats_reset_pending = false;
  }
}

bool run_session::finish_tick(std::size_t channel, probe_outcome outcome) {
  tick_outcome tick;
  show_result(channel, outcome, tick);
  raise_alerts(channel, tick);
  tell([&](run_observer& o) { o.tick_finished(channel, tick); });
  return goes_on(channel);
}

bool run_session::drop_tick(std::size_t channel) { return goes_on(channel); }

bool run_session::goes_on(std::size_t channel) {
  // Also goes on when a new run began during a probe made after a stop: the tick is the new run's.
  if (running_at_probe_start_.at(channel) || running_) return true;
  wind_down(channel);
  return false;
}

void run_session::set_record_options(std::size_t channel, episode_kind kind,
                                     const tracker_settings& options) {
  options_.at(channel)[kind_index(kind)] = options;
}

void run_session::note_options_changed() {
  if (!in_run()) return;
  const time_value now = time_now();
  tell([&](run_observer& o) { o.record_options_changed(now, options_); });
}

bool run_session::in_run() const {
  return std::any_of(in_run_.begin(), in_run_.end(), [](bool ticking) { return ticking; });
}

void run_session::sleep_begins() {
  if (!in_run()) return;
  end_open_episodes();
  note_event({time_now(), run_event_kind::sleep, {}});
}

void run_session::woke_up() {
  if (!in_run()) return;
  note_event({time_now(), run_event_kind::wake, {}});
}

bool run_session::check_gap(const tick_clocks& due, const tick_clocks& now) {
  const tick_gap gap = classify_tick_gap(due, now);
  if (gap.kind == tick_gap_kind::on_time) return false;
  // Both channels come upon the same stretch; the first tells it.
  if (due.boottime_ns < gap_noted_until_.boottime_ns || !in_run()) return true;
  gap_noted_until_ = now;
  const std::int64_t unwatched_units = (now.boottime_ns - due.boottime_ns) / 100;
  for (probe_channel& state : channels_) {
    for (episode_tracker& tracker : state.trackers) skip_in_open_episode(tracker, unwatched_units);
  }
  if (gap.kind == tick_gap_kind::slept) end_open_episodes();
  for (const run_event& event : gap_events(gap, time_now())) note_event(event);
  return true;
}

void run_session::note_network_change(run_event_kind kind, std::string detail) {
  if (!in_run()) return;
  note_event({time_now(), kind, std::move(detail)});
}

void run_session::note_event(const run_event& event) {
  const std::string line = event_log_line(event);
  if (!line.empty()) {
    for (std::size_t i = 0; i < probe_channel_count; ++i) append_text(i, "\r\n" + line);
  }
  events_.push_back(event);
  tell([&](run_observer& o) { o.run_event_noted(event); });
}

void run_session::end_open_episodes() {
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
    probe_channel& state = channels_[channel];
    for (const episode_kind kind : episode_kinds) {
      if (!end_open_episode(state.tracker(kind), state.records(kind), *clock_)) continue;
      tell([&](run_observer& o) { o.episode_recorded(channel, kind, state.records(kind).back()); });
    }
  }
}

void run_session::show_result(std::size_t channel, probe_outcome outcome, tick_outcome& tick) {
  probe_channel& state = channels_[channel];
  tick.result = outcome.result;
  tick.probe_ms = outcome.took_ms;
  tick.latency_class = add_probe_result(state.stats, outcome.result);
  tick.latency_level = latency_level_of_class(tick.latency_class);
  const std::int32_t count = state.stats.class_counts[tick.latency_class];
  tell([&](run_observer& o) { o.class_count_changed(channel, tick.latency_class, count); });
  tell([&](run_observer& o) { o.result_shown(channel, tick.result, tick.latency_level); });
  const std::string summary = summary_text(state.stats);
  record_episodes(channel, outcome, tick);
  tell([&](run_observer& o) { o.summary_changed(channel, summary); });
  const std::string caption = mean_caption(channel_table[channel].caption_prefix, state.stats);
  tell([&](run_observer& o) { o.caption_changed(channel, caption); });
  tick.time = time_now();
  records_.add(channel, tick.result, tick.time);
  logs_[channel].append_probe();
  tell([&](run_observer& o) { o.probe_logged(channel, tick.result, tick.time); });
}

void run_session::record_episodes(std::size_t channel, probe_outcome outcome, tick_outcome& tick) {
  probe_channel& state = channels_[channel];
  for (const episode_kind kind : episode_kinds) {
    episode_step& step = tick.episodes[kind_index(kind)];
    episode_tracker& tracker = state.tracker(kind);
    step = {kind,   options_[channel][kind_index(kind)], outcome.result, tracker.is_open, &tracker,
            nullptr};
    if (feed_episode_tracker(kind, tracker, state.records(kind), step.settings, outcome.result,
                             *clock_, outcome.took_ms)) {
      step.recorded = &state.records(kind).back();
      tell([&](run_observer& o) { o.episode_recorded(channel, kind, *step.recorded); });
    }
  }
}

void run_session::raise_alerts(std::size_t channel, const tick_outcome& tick) {
  for (const episode_step& step : tick.episodes) {
    if (const auto alert = alerts_.observe(channel, step))
      tell([&](run_observer& o) { o.alert_raised(channel, *alert); });
  }
}

void run_session::append_text(std::size_t channel, const std::string& text) {
  logs_[channel].append(text);
  tell([&](run_observer& o) { o.log_text_appended(channel, text); });
}

void run_session::wind_down(std::size_t channel) {
  tell([&](run_observer& o) { o.channel_winding_down(channel); });
  append_text(channel, stop_text);
  in_run_[channel] = false;
  if (std::none_of(in_run_.begin(), in_run_.end(), [](bool ticking) { return ticking; }))
    end_run(run_end_kind::stopped);
}

void run_session::drop_open_episode(std::size_t channel, episode_kind kind) {
  channels_.at(channel).tracker(kind).is_open = false;
}

std::array<const std::vector<episode_record>*, record_list_count> run_session::record_lists()
    const {
  std::array<const std::vector<episode_record>*, record_list_count> lists{};
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
    for (const episode_kind kind : episode_kinds)
      lists[record_list_index(channel, kind)] = &channels_[channel].records(kind);
  }
  return lists;
}

}  // namespace quorvel
