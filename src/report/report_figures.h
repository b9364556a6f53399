// The figures of a report over stored runs: per channel and address the probes, losses,
// availability, outages, degraded minutes and round-trip statistics; loss and high pings by hour;
// the stretches that were not monitored. One function computes them all, and both formats print
// what it returns.
#pragma once

#include "monitor/probe_record.h"
#include "monitor/run_events.h"
#include "text/time_value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The record options as they were from `time` on; the first change of a run holds the options at
// its start.
struct report_option_change {
  time_value time;
  record_options options;
};

// The high-ping threshold of one channel in force as a run's options changed: the last change at
// or before the time asked (before the first change, the first: it holds the run's start), held
// to high_ping_threshold_in_effect; the default when the run has no change. Asked at times in
// ascending order, it walks the changes once.
class threshold_in_force {
public:
  threshold_in_force(const std::vector<report_option_change>& changes, std::size_t channel)
      : changes_(changes), channel_(channel) {}
  std::int32_t at(std::int64_t utc);

private:
  const std::vector<report_option_change>& changes_;
  std::size_t channel_;
  std::size_t next_ = 0;
};

struct report_run {
  std::int64_t id = 0;
  time_value start;
  time_value end;  // for a run still going: the time the report is made
  run_end_kind end_kind = run_end_kind::stopped;
  std::array<std::string, probe_channel_count> hosts;  // gateway, external; raw bytes
  probe_record_list probes;
  // A pause event is stored when the program runs again; its detail holds the whole seconds it
  // was stopped.
  std::vector<run_event> events;
  std::vector<report_option_change> option_changes;  // in time order
};

struct report_input {
  time_value from;  // the span, from inclusive to exclusive
  time_value to;
  std::vector<report_run> runs;  // in order of their start
  time_value made;               // when the report is made, with the zone's offset then
  std::string zone_name;         // e.g. "Asia/Shanghai"
};

// An outage begun so soon after a wake or a start at login is the network coming up.
inline constexpr std::int64_t reconnect_window_s = 30;
inline constexpr double degraded_loss_percent = 5.0;

enum class outage_mark : std::uint8_t { none, after_wake, after_login };
std::string_view outage_mark_text(outage_mark mark);  // "", "唤醒后重连", "启动后连接"

struct gateway_share {
  std::int64_t sent = 0;
  std::int64_t answered = 0;
  std::optional<double> answered_percent() const;
};
// "网关正常" (95% or more answered), "网关也中断" (5% or less), "网关部分中断"; "网关未探测"
// when no gateway probe was sent during it.
std::string_view gateway_state_text(const gateway_share& share);

struct report_outage {
  std::int64_t run_id = 0;
  time_value start;  // the first lost probe
  time_value end;    // the next answered probe, the start of a sleep or pause, or the run's end
  std::int64_t lost = 0;
  outage_mark mark = outage_mark::none;
  gateway_share gateway;                          // external outages only
  std::optional<run_event> after_gateway_change;  // the last change of gateway before it
  std::int64_t seconds() const { return end.utc_seconds - start.utc_seconds; }
};

struct degraded_minute {
  time_value start;  // the minute's first second
  std::int64_t probes = 0;
  std::int64_t lost = 0;
};

// One row of the summary: a channel as probed at one address.
struct channel_figures {
  std::size_t channel = 0;
  std::string address;
  std::int64_t probes = 0;
  std::int64_t answered = 0;
  std::int64_t lost = 0;
  std::int64_t monitored_seconds = 0;
  std::int64_t outage_seconds = 0;        // of the unmarked outages
  std::vector<report_outage> outages;     // marked ones included, in time order
  std::vector<degraded_minute> degraded;  // in time order
  std::optional<std::int32_t> median_ms, p95_ms, p99_ms;
  std::optional<double> mean_ms, jitter_ms;

  std::optional<double> loss_percent() const;
  std::optional<double> availability_percent() const;
  std::int64_t unmarked_outage_count() const;
  std::int64_t marked_outage_count() const;
  std::int64_t longest_outage_seconds() const;  // of the unmarked outages
};

// One local hour of one channel.
struct hour_cell {
  std::int64_t probes = 0;
  std::int64_t lost = 0;
  std::int64_t answered = 0;
  std::int64_t high = 0;  // answered above the high-ping threshold in force
};

struct report_day {
  std::int64_t local_day = 0;  // days since 1970-01-01 in local time
  std::array<std::array<hour_cell, 24>, probe_channel_count> hours;
};

std::string_view unmonitored_kind_text(unmonitored_kind kind);  // "未运行", "休眠", "暂停"

struct report_figures {
  std::vector<channel_figures> rows;  // gateway rows first, each channel's in order of first use
  std::vector<report_day> days;       // every local day of the span
  std::vector<unmonitored_stretch> unmonitored;  // in time order
  std::int64_t probes = 0;                       // both channels
};

report_figures compute_report_figures(const report_input& input);

// The stretches of one run that were not monitored (sleep to wake, pauses), in time order and
// clipped to the run inside [from, to).
std::vector<unmonitored_stretch> stretches_inside_run(const report_run& run, std::int64_t from,
                                                      std::int64_t to);

}  // namespace quorvel
