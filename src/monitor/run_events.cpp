#include "monitor/run_events.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace quorvel {

namespace {

unmonitored_stretch pause_stretch(const run_event& pause) {
  time_value start = pause.time;
  start.utc_seconds = *unmonitored_since(pause);
  return {start, pause.time, unmonitored_kind::pause};
}

std::vector<unmonitored_stretch> merged(std::vector<unmonitored_stretch> stretches) {
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const unmonitored_stretch& a, const unmonitored_stretch& b) {
                     return a.start.utc_seconds < b.start.utc_seconds;
                   });
  std::vector<unmonitored_stretch> out;
  for (const unmonitored_stretch& stretch : stretches) {
    if (stretch.end.utc_seconds <= stretch.start.utc_seconds) continue;
    if (!out.empty() && stretch.start.utc_seconds <= out.back().end.utc_seconds) {
      if (stretch.end.utc_seconds > out.back().end.utc_seconds) out.back().end = stretch.end;
    } else {
      out.push_back(stretch);
    }
  }
  return out;
}

}  // namespace

std::optional<std::int64_t> unmonitored_since(const run_event& event) {
  if (event.kind == run_event_kind::sleep) return event.time.utc_seconds;
  if (event.kind != run_event_kind::pause) return std::nullopt;
  // A pause event is noted when the program runs again; its detail holds the whole seconds.
  const std::int64_t seconds =
      std::max<std::int64_t>(std::strtoll(event.detail.c_str(), nullptr, 10), 0);
  return event.time.utc_seconds - seconds;
}

std::vector<unmonitored_stretch> unmonitored_stretches(std::span<const run_event> events,
                                                       time_value run_end) {
  std::vector<const run_event*> in_order;
  for (const run_event& event : events) in_order.push_back(&event);
  std::stable_sort(in_order.begin(), in_order.end(), [](const run_event* a, const run_event* b) {
    return a->time.utc_seconds < b->time.utc_seconds;
  });
  std::vector<unmonitored_stretch> found;
  std::optional<time_value> asleep_since;
  for (const run_event* event : in_order) {
    if (event->kind == run_event_kind::sleep && !asleep_since) asleep_since = event->time;
    if (event->kind == run_event_kind::wake && asleep_since) {
      found.push_back({*asleep_since, event->time, unmonitored_kind::sleep});
      asleep_since.reset();
    }
    if (event->kind == run_event_kind::pause) found.push_back(pause_stretch(*event));
  }
  if (asleep_since) found.push_back({*asleep_since, run_end, unmonitored_kind::sleep});
  return merged(std::move(found));
}

std::string_view end_kind_text(run_end_kind kind) {
  switch (kind) {
    case run_end_kind::running:
      return "运行中";
    case run_end_kind::stopped:
      return "停止";
    case run_end_kind::quit:
      return "退出";
    case run_end_kind::session_end:
      return "注销或关机";
    case run_end_kind::abnormal:
      return "未正常结束";
  }
  return {};
}

}  // namespace quorvel
