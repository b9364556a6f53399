// One run read back whole, for the history window's chart and exports: its figures, probes,
// episodes, option changes and events, and the export sources over them (the logs as they were
// shown, start and stop lines included; the probe rows; the four record lists).
#pragma once

#include "export/export_formats.h"
#include "history/history_reader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel::history {

struct stored_run {
  run_summary summary;
  probe_record_list probes;
  std::vector<stored_episode> episodes;
  std::vector<option_change> option_changes;
  std::vector<run_event> events;
};

// Throws sqlite::error.
std::shared_ptr<const stored_run> load_run(reader& history, const run_summary& summary);

// The channel's log as the window showed it: the start line, a line per probe, and the stop
// line when the run was stopped with the button. The lines keep `run` alive.
text_lines stored_log_lines(std::shared_ptr<const stored_run> run, std::size_t channel);
probe_rows stored_probe_rows(std::shared_ptr<const stored_run> run);
record_list_copies stored_record_lists(const stored_run& run);
// The channel's high-ping threshold as last set during the run, while its box was ticked.
std::optional<std::int32_t> stored_high_ping_threshold(const stored_run& run, std::size_t channel);

}  // namespace quorvel::history
