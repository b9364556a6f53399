// What the logs say about a run's events: sleep, wake, a pause of the program, a change of
// network. Each line is the event's time stamp and its text, like a probe line.
#pragma once

#include "monitor/run_events.h"

#include <string>
#include <string_view>

namespace quorvel {

// The summary of the one notification a change of default gateway raises.
inline constexpr std::string_view gateway_change_summary = "网关地址可能已变化";

// The text of `event` as the logs show it ("系统休眠。", "程序暂停 N 秒，期间未监测。", ...);
// empty for an event the logs do not show.
std::string event_text(const run_event& event);

// "yyyy-MM-dd HH:mm:ss    " + event_text; empty when the text is.
std::string event_log_line(const run_event& event);

}  // namespace quorvel
