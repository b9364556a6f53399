// The run model: the state of a test run (the running flag, both channels with their statistics,
// trackers and episode lists, every probe, both logs, the run's start) and the order of one tick.
// Observers get each step; the window draws them, the tray, the notifier and the history follow
// them. Nothing here knows a window or a timer: the probe cycle drives begin_tick/finish_tick.
#pragma once

#include "monitor/channels.h"
#include "monitor/episode_alerts.h"
#include "monitor/episode_recorder.h"
#include "monitor/log_store.h"
#include "monitor/probe_channel.h"
#include "monitor/probe_record.h"
#include "monitor/run_events.h"
#include "monitor/tick_gap.h"
#include "text/time_value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The lines a run puts in each log at its start and, after a break, at its end.
inline constexpr std::string_view run_start_line = "开始进行测试...";
inline constexpr std::string_view run_stop_line = "停止网络测试。";

// What a probe hands back: its result and how long the probe call took.
struct probe_outcome {
  std::int32_t result = -1;  // milliseconds, -1 no answer
  std::int32_t took_ms = 0;  // whole milliseconds on the uptime clock, truncated
};

// What one tick found.
struct tick_outcome {
  std::int32_t result = -1;
  std::int32_t probe_ms = 0;  // how long the probe call took
  int latency_class = 0;
  int latency_level = 0;
  time_value time;
  std::array<episode_step, episode_kind_count> episodes;  // by kind_index()
};

// A run as it begins.
struct run_start_info {
  time_value time;
  std::string gateway;
  std::string external;
  record_options options;  // in force at the start
};

// Each step of a run, in the order it happens. Every call has a default that does nothing.
class run_observer {
public:
  virtual ~run_observer() = default;
  // 开始测试 cleared figures, logs, lists and open episodes (also when the start is refused).
  virtual void run_reset() {}
  virtual void run_started(const run_start_info&) {}
  // 停止测试: each channel makes one final tick, then winds down.
  virtual void run_stopping() {}
  // The run is over: both channels wound down after a stop, or it was abandoned.
  virtual void run_ended(const time_value&, run_end_kind) {}
  // The user changed a record option during the run.
  virtual void record_options_changed(const time_value&, const record_options&) {}

  // One tick of a channel, step by step.
  virtual void class_count_changed(std::size_t /*channel*/, int /*latency_class*/,
                                   std::int32_t /*count*/) {}
  virtual void result_shown(std::size_t /*channel*/, std::int32_t /*result*/, int /*level*/) {}
  virtual void episode_recorded(std::size_t /*channel*/, episode_kind, const episode_record&) {}
  virtual void summary_changed(std::size_t /*channel*/, const std::string& /*text*/) {}
  virtual void caption_changed(std::size_t /*channel*/, const std::string& /*text*/) {}
  // The probe's line was added to the channel's log (and the probe to the run's records).
  virtual void probe_logged(std::size_t /*channel*/, std::int32_t /*result*/, const time_value&) {}
  virtual void alert_raised(std::size_t /*channel*/, const episode_alert&) {}
  virtual void tick_finished(std::size_t /*channel*/, const tick_outcome&) {}

  // A text was appended to the channel's log (the start and stop lines).
  virtual void log_text_appended(std::size_t /*channel*/, const std::string& /*text*/) {}
  // Before the stop line: the floating window closes.
  virtual void channel_winding_down(std::size_t /*channel*/) {}

  // Sleep, wake, a pause of the program or a change of network during the run; its line is in
  // both logs by now.
  virtual void run_event_noted(const run_event&) {}
};

class run_session {
public:
  run_session();
  run_session(const run_session&) = delete;
  run_session& operator=(const run_session&) = delete;

  void add_observer(run_observer& observer);
  void remove_observer(run_observer& observer);
  // The clock that times episodes; system_episode_clock() unless set. Must outlive the session.
  void set_episode_clock(episode_clock& clock);

  // What every 开始测试 does first, refused or not.
  void reset();
  // Targets fixed, the start line in both logs, running; the cycles then arm their timers.
  void start(std::string gateway, std::string external);
  // 停止测试: running off; each channel's next tick is its last.
  void stop();
  // The run ends at once without final probes (the window closes, the session ends).
  void abandon(run_end_kind how);
  bool running() const { return running_; }

  // One tick of a channel: begin before its probe is sent, finish with its result. Returns true
  // when the channel goes on (the cycle re-arms), false when it wound down after a stop.
  void begin_tick(std::size_t channel);
  bool finish_tick(std::size_t channel, probe_outcome outcome);
  const std::string& target_host(std::size_t channel) const;

  // A tick that ends without a result, its probe dropped because it crossed a sleep or a pause:
  // nothing is counted, shown or logged. Returns true when the channel goes on.
  bool drop_tick(std::size_t channel);

  // The machine goes to sleep: open episodes end at this moment and both logs get the line. The
  // probe cycles hold their ticks meanwhile.
  void sleep_begins();
  void woke_up();
  // A channel's tick or probe result came at `now`, due at `due`: when the program did not run
  // in between (the machine slept, the program was stopped), that stretch is noted once for
  // both channels, and open episodes do not grow by it. Returns false when it came in time.
  bool check_gap(const tick_clocks& due, const tick_clocks& now);
  // A change of network (gateway_change, route_change) during a run.
  void note_network_change(run_event_kind kind, std::string detail);
  // From the start until both channels wound down.
  bool in_run() const;

  // The record options every tick reads. Whoever shows them (the window's controls, the service's
  // settings file) gives each change at once; the next tick uses it. Nothing is told: a change
  // the user finished is told by note_options_changed().
  void set_record_options(std::size_t channel, episode_kind kind, const tracker_settings& options);
  const record_options& options() const { return options_; }
  // The user finished changing a record option during a run: observers get the options now.
  void note_options_changed();

  // The record box of a channel's kind was clicked: an open episode is dropped.
  void drop_open_episode(std::size_t channel, episode_kind kind);

  const probe_channel& channel(std::size_t index) const { return channels_.at(index); }
  probe_channel& channel(std::size_t index) { return channels_.at(index); }
  // Every probe of the run (or the last one), both channels, in the order shown.
  const probe_record_list& probe_records() const { return records_; }
  const probe_log& log(std::size_t channel) const { return logs_.at(channel); }
  // The start of the current or last run; none before the first.
  std::optional<time_value> run_start() const { return run_start_; }
  // The end of the last run; none while it goes on or before the first.
  std::optional<time_value> run_end() const { return run_end_; }
  // The events of the current or last run (sleep, wake, pauses, changes of network), as noted.
  const std::vector<run_event>& run_events() const { return events_; }
  // The four record lists in their one order (record_list_index()).
  std::array<const std::vector<episode_record>*, record_list_count> record_lists() const;

private:
  template <class Step>
  void tell(Step step);
  void show_result(std::size_t channel, probe_outcome outcome, tick_outcome& tick);
  void record_episodes(std::size_t channel, probe_outcome outcome, tick_outcome& tick);
  void raise_alerts(std::size_t channel, const tick_outcome& tick);
  void append_text(std::size_t channel, const std::string& text);
  void wind_down(std::size_t channel);
  bool goes_on(std::size_t channel);
  void note_event(const run_event& event);
  void end_open_episodes();
  void end_run(run_end_kind how);

  record_options options_{};
  episode_clock* clock_;
  std::vector<run_observer*> observers_;
  bool running_ = false;
  std::array<probe_channel, probe_channel_count> channels_;
  // running when the channel's current probe started: a stop during the probe leaves one fresh
  // probe to come, as when the click could only be handled after the tick.
  std::array<bool, probe_channel_count> running_at_probe_start_{};
  std::array<bool, probe_channel_count> in_run_{};  // not yet wound down in the current run
  probe_record_list records_;
  std::array<probe_log, probe_channel_count> logs_;
  std::optional<time_value> run_start_;
  std::optional<time_value> run_end_;
  std::vector<run_event> events_;
  episode_alerts alerts_;
  tick_clocks gap_noted_until_{};  // the end of the last stretch not monitored
};

}  // namespace quorvel
