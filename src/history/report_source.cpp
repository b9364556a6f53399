#include "history/report_source.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quorvel::history {

namespace {

// The span ends before its end second. An abnormal run's end is its last stored probe, and a
// live one may have probes in the second the report is made: the span must still hold them.
std::int64_t end_of(const run_summary& summary, time_value made) {
  switch (summary.end_kind) {
    case run_end_kind::running:
      return made.utc_seconds + 1;
    case run_end_kind::abnormal:
      return summary.ended.utc_seconds + 1;
    default:
      return summary.ended.utc_seconds;
  }
}

report_input input_of(reader& history, const std::vector<run_summary>& chosen, time_value made) {
  report_input input;
  input.made = made;
  input.zone_name = local_zone_name();
  for (const run_summary& summary : chosen)
    input.runs.push_back(report_run_of(history, summary, made));
  std::sort(input.runs.begin(), input.runs.end(), [](const report_run& a, const report_run& b) {
    return a.start.utc_seconds < b.start.utc_seconds;
  });
  return input;
}

void span_over_runs(report_input& input) {
  if (input.runs.empty()) {
    input.from = input.to = input.made;
    return;
  }
  input.from = input.runs.front().start;
  input.to = input.runs.front().end;
  for (const report_run& run : input.runs)
    if (run.end.utc_seconds > input.to.utc_seconds) input.to = run.end;
}

}  // namespace

std::string local_zone_name() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0')
    return std::string(tz[0] == ':' ? tz + 1 : tz);
  std::error_code failed;
  const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", failed);
  if (failed) return {};
  const std::string text = target.string();
  const std::string marker = "zoneinfo/";
  const std::size_t at = text.rfind(marker);
  return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

report_run report_run_of(reader& history, const run_summary& summary, time_value made) {
  report_run run;
  run.id = summary.id;
  run.start = summary.started;
  run.end = {end_of(summary, made), summary.end_kind == run_end_kind::running
                                        ? made.utc_offset_seconds
                                        : summary.ended.utc_offset_seconds};
  run.end_kind = summary.end_kind;
  run.hosts = {summary.gateway, summary.external};
  run.probes = history.probes(summary.id);
  run.events = history.events(summary.id);
  for (const option_change& change : history.option_changes(summary.id))
    run.option_changes.push_back({change.time, change.options});
  return run;
}

report_input report_of_runs(reader& history, const std::vector<std::int64_t>& ids,
                            time_value made) {
  std::vector<run_summary> chosen;
  for (const run_summary& summary : history.runs())
    if (std::find(ids.begin(), ids.end(), summary.id) != ids.end()) chosen.push_back(summary);
  report_input input = input_of(history, chosen, made);
  span_over_runs(input);
  return input;
}

report_input report_of_span(reader& history, time_value from, time_value to, time_value made) {
  std::vector<run_summary> chosen;
  for (const run_summary& summary : history.runs())
    if (summary.started.utc_seconds < to.utc_seconds && end_of(summary, made) > from.utc_seconds)
      chosen.push_back(summary);
  report_input input = input_of(history, chosen, made);
  input.from = from;
  input.to = to;
  return input;
}

void put_live_run(report_input& input, report_run live) {
  auto stored = std::find_if(input.runs.begin(), input.runs.end(),
                             [&](const report_run& run) { return run.id == live.id; });
  if (stored != input.runs.end()) {
    if (live.events.empty()) live.events = std::move(stored->events);
    if (live.option_changes.empty()) live.option_changes = std::move(stored->option_changes);
    *stored = std::move(live);
  } else {
    input.runs.push_back(std::move(live));
    std::sort(input.runs.begin(), input.runs.end(), [](const report_run& a, const report_run& b) {
      return a.start.utc_seconds < b.start.utc_seconds;
    });
  }
  if (input.runs.size() == 1 || input.from.utc_seconds > input.runs.front().start.utc_seconds)
    input.from = input.runs.front().start;
  for (const report_run& run : input.runs)
    if (run.end.utc_seconds > input.to.utc_seconds) input.to = run.end;
}

}  // namespace quorvel::history
