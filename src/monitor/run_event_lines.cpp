#include "monitor/run_event_lines.h"

namespace quorvel {

std::string event_text(const run_event& event) {
  switch (event.kind) {
    case run_event_kind::sleep:
      return "系统休眠。";
    case run_event_kind::wake:
      return "系统已唤醒。";
    case run_event_kind::pause:
      return "程序暂停 " + event.detail + " 秒，期间未监测。";
    case run_event_kind::gateway_change:
      return "默认网关已变为 " + event.detail + "。";
    case run_event_kind::route_change:
      return "外网路由已变化（经 " + event.detail + "）。";
    case run_event_kind::login_start:
      return {};
  }
  return {};
}

std::string event_log_line(const run_event& event) {
  std::string text = event_text(event);
  if (text.empty()) return text;
  return stamp_text(event.time) + "    " + text;
}

}  // namespace quorvel
