// Reading the history: the list of runs with their figures, and one run's probes, episodes,
// events and option changes; deleting a run. For the history window and the report, always off
// the GUI thread: each reader has its own connection.
#pragma once

#include "history/history_store.h"
#include "history/run_figures.h"
#include "history/run_lock.h"
#include "history/sqlite_connection.h"
#include "monitor/probe_record.h"
#include "monitor/run_events.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::history {

struct run_summary {
  std::int64_t id = 0;
  time_value started;
  // The end; for a live run its last stored probe, for one that ended abnormally the time of its
  // last stored probe (its start when it has none).
  time_value ended;
  run_end_kind end_kind = run_end_kind::running;
  std::string gateway;
  std::string external;
  run_figures figures;
  bool at_login = false;
};

class reader {
public:
  // Throws sqlite::error when the file cannot be opened or is not a history of this program.
  explicit reader(const std::string& path);

  std::vector<run_summary> runs();  // newest first
  probe_record_list probes(std::int64_t run_id);
  std::vector<stored_episode> episodes(std::int64_t run_id);
  std::vector<run_event> events(std::int64_t run_id);
  std::vector<option_change> option_changes(std::int64_t run_id);
  // Removes the run in small steps; false (nothing removed) for a live run.
  bool delete_run(std::int64_t run_id);

private:
  sqlite::connection db_;
  run_locks locks_;
};

}  // namespace quorvel::history
