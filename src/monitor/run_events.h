// What a run is made of besides its probes: how it ended, the events that mark stretches of it
// (sleep, a pause of the program, a start at login, a change of network), and the record options
// in force. Kept by the history, read by the history window and the report.
#pragma once

#include "monitor/episode_recorder.h"
#include "monitor/probe_record.h"
#include "text/time_value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// How a run ended; `running` while it goes on.
enum class run_end_kind : std::uint8_t {
  running,
  stopped,      // 停止: the stop button
  quit,         // 退出: the close box or Esc
  session_end,  // 注销或关机: SIGTERM, the display lost, logind's shutdown
  abnormal,     // 未正常结束: no end was written (crash, kill, power loss)
};
std::string_view end_kind_text(run_end_kind kind);  // "运行中", "停止", "退出", ...

enum class run_event_kind : std::uint8_t {
  sleep,           // the machine went to sleep
  wake,            // and woke up again
  pause,           // the program was stopped (SIGSTOP) and continued; detail: whole seconds
  login_start,     // the run was started at login by the autostart entry
  gateway_change,  // the default gateway changed; detail: the new gateway
  route_change,    // the route to the external host changed; detail: its gateway or device
};

struct run_event {
  time_value time;
  run_event_kind kind = run_event_kind::sleep;
  std::string detail;
};

// A stretch of time nothing was monitored. A run's own events give sleeps and pauses; the report
// adds the stretches in which no run was going.
enum class unmonitored_kind : std::uint8_t { no_run, sleep, pause };

struct unmonitored_stretch {
  time_value start;
  time_value end;
  unmonitored_kind kind = unmonitored_kind::no_run;
};

// Where the time not monitored that `event` tells of began: a sleep's own time, or its whole
// seconds before a pause (noted when the program runs again); none for the other events. Such a
// time ends a row of lost probes, in the report as in the history's figures.
std::optional<std::int64_t> unmonitored_since(const run_event& event);

// The stretches a run's events mark as not monitored: from a sleep to the next wake (to
// `run_end` when no wake came) and the pauses, each ending at its event. In time order, whatever
// the order of the events; overlapping or touching stretches merged into the earlier one.
std::vector<unmonitored_stretch> unmonitored_stretches(std::span<const run_event> events,
                                                       time_value run_end);

// The record options of both channels (0 gateway, 1 external) and both kinds (high ping, timeout).
using record_options = std::array<std::array<tracker_settings, 2>, probe_channel_count>;

}  // namespace quorvel
