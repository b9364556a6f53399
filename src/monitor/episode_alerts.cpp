#include "monitor/episode_alerts.h"

#include "monitor/channels.h"
#include "text/conversions.h"

#include <string>

namespace quorvel {

namespace {

// A high-ping tracker never sees a lost probe: it neither counts nor breaks a row.
bool looked_at(const episode_step& step) {
  return step.settings.enabled && (step.kind == episode_kind::timeout || step.result >= 0);
}

bool is_bad(const episode_step& step) {
  return step.kind == episode_kind::timeout ? step.result < 0
                                            : step.result > step.settings.threshold_ms;
}

}  // namespace

std::optional<episode_alert> episode_alerts::observe(std::size_t channel,
                                                     const episode_step& step) {
  follow& state = follows_.at(record_list_index(channel, step.kind));
  const std::string name = channel_table.at(channel).name;
  // An episode dropped without a record (box clicked, new run) is followed no longer.
  if (!step.was_open) state = follow{};
  if (!looked_at(step) || !step.tracker) return std::nullopt;
  if (step.recorded) {
    const bool alerted = state.alerted;
    state = follow{};
    if (!alerted) return std::nullopt;
    return episode_alert{name + "已恢复",
                         join_texts({"约:", duration_seconds_text(step.recorded->duration_ms),
                                     "秒，开始于 ", step.recorded->start_text()})};
  }
  if (!step.tracker->is_open) return std::nullopt;
  state.bad_in_row = is_bad(step) ? state.bad_in_row + 1 : 0;
  if (state.alerted || state.bad_in_row < bad_results_to_alert) return std::nullopt;
  state.alerted = true;
  return episode_alert{name + episode_kind_table[kind_index(step.kind)].alert_dropped,
                       join_texts({"开始于 ", stamp_text(step.tracker->start)})};
}

}  // namespace quorvel
