#include "history/stored_run.h"

#include "monitor/run_session.h"

#include <string>

namespace quorvel::history {

namespace {

// The log's own lines, as the window writes them at a start and at a stop.
constexpr std::string_view start_line = run_start_line;
constexpr std::string_view stop_line = run_stop_line;

}  // namespace

std::shared_ptr<const stored_run> load_run(reader& history, const run_summary& summary) {
  auto run = std::make_shared<stored_run>();
  run->summary = summary;
  run->probes = history.probes(summary.id);
  run->episodes = history.episodes(summary.id);
  run->option_changes = history.option_changes(summary.id);
  run->events = history.events(summary.id);
  return run;
}

text_lines stored_log_lines(std::shared_ptr<const stored_run> run, std::size_t channel) {
  const std::size_t probes = run->probes.count(channel);
  const bool stopped = run->summary.end_kind == run_end_kind::stopped;
  auto buffer = std::make_shared<std::string>();
  text_lines lines;
  lines.count = 1 + probes + (stopped ? 1 : 0);
  lines.line = [run, channel, probes, buffer](std::size_t index) -> std::string_view {
    if (index == 0) return start_line;
    if (index > probes) return stop_line;
    const shown_probe probe = run->probes.of_channel(channel, index - 1);
    *buffer = probe_line_text(probe.time, probe.result);
    return *buffer;
  };
  return lines;
}

probe_rows stored_probe_rows(std::shared_ptr<const stored_run> run) {
  auto buffer = std::make_shared<std::string>();
  probe_rows rows;
  rows.count = run->probes.size();
  rows.row = [run, buffer](std::size_t index) {
    const shown_probe probe = run->probes.at(index);
    *buffer = stamp_text(probe.time);
    return probe_row{*buffer, probe.channel, probe.result};
  };
  return rows;
}

record_list_copies stored_record_lists(const stored_run& run) {
  record_list_copies lists;
  for (const stored_episode& episode : run.episodes) {
    lists[record_list_index(episode.channel, episode.kind)].push_back(
        {episode.start, episode.duration_ms});
  }
  return lists;
}

std::optional<std::int32_t> stored_high_ping_threshold(const stored_run& run, std::size_t channel) {
  if (run.option_changes.empty()) return std::nullopt;
  const tracker_settings& high_ping = run.option_changes.back().options[channel][0];
  if (!high_ping.enabled) return std::nullopt;
  return high_ping.threshold_ms;
}

}  // namespace quorvel::history
