// The writes of the history: a run's start, its probes, episodes, events and option changes,
// its end; the marking of runs that ended abnormally; and the deletion of a run in small steps.
// Used by the writer thread; the deletion also by the history window's reader.
#pragma once

#include "history/history_schema.h"
#include "history/run_figures.h"
#include "history/run_lock.h"
#include "monitor/run_events.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::history {

// A probe waiting to be written: 16 bytes, as a long failure may keep a whole run in memory.
struct queued_probe {
  std::int64_t utc_seconds = 0;
  std::int32_t utc_offset_seconds = 0;
  std::int32_t channel_and_result = 0;  // probe_value()
  std::size_t channel() const { return static_cast<std::size_t>(channel_and_result & 1); }
  std::int32_t result() const { return (channel_and_result >> 1) - 1; }
};

struct run_start {
  time_value time;
  std::string gateway;
  std::string external;
  record_options options{};
  bool at_login = false;
};

struct stored_episode {
  std::size_t channel = 0;
  episode_kind kind = episode_kind::timeout;
  time_value start;
  std::int32_t duration_ms = 0;
};

struct option_change {
  time_value time;
  record_options options{};
};

// "enabled,threshold,ignore" for each channel and kind, ";" between them.
std::string options_text(const record_options& options);
record_options options_from_text(std::string_view text);

// Makes the file with mode 0600 when it is missing, so that SQLite's files take that mode.
void create_private_file(const std::string& path);

// A connection of the writer with its statements, and the state of the run it records.
class store {
public:
  // Opens (creating) the database; throws sqlite::error. state() tells whether it may be used.
  explicit store(const std::string& path);
  ~store();
  schema_state state() const { return state_; }
  sqlite::connection& db() { return *db_; }

  // The writer's view of its live run, restored when a transaction fails.
  struct run_state {
    std::int64_t id = 0;
    std::int64_t start_utc = 0;
    std::int64_t next_position = 0;
    std::int32_t last_offset = 0;
    figures_tracker figures;
    time_value last_probe;
  };

  // Each of these runs inside a transaction the caller holds.
  run_state insert_run(const run_start& start, run_locks& locks);
  bool run_exists(std::int64_t run_id);
  void append_probes(run_state& run, std::span<const queued_probe> probes);
  // The run's figures and last probe into its row; done about once a minute, as every row
  // update costs a page write.
  void update_figures(const run_state& run);
  void insert_episode(std::int64_t run_id, const stored_episode& episode);
  void insert_event(std::int64_t run_id, const run_event& event);
  void insert_option_change(std::int64_t run_id, const option_change& change);
  void end_run(const run_state& run, const time_value& time, run_end_kind how);

  // Runs without an end that no copy holds get 未正常结束, the time of their last stored probe
  // as their end, and their figures counted again from their probes. Returns how many.
  int mark_abnormal_runs(const run_locks& locks);
  void checkpoint(bool truncate);

private:
  void recount_run(std::int64_t run_id);
  std::vector<run_event> events_in_unmonitored_order(std::int64_t run_id);
  void store_figures(const run_state& run, const run_figures& figures);
  std::unique_ptr<sqlite::connection> db_;
  schema_state state_ = schema_state::ready;
  struct statements;
  std::unique_ptr<statements> sql_;
};

// Removes up to `probe_rows` probes of the run, and the run itself once none are left. Returns
// true when the run is gone. Each call is one short transaction.
bool delete_run_step(sqlite::connection& db, std::int64_t run_id, std::int64_t probe_rows);

// The first run (oldest) that retention removes, ended before `before_utc` and not live; 0 if
// none.
std::int64_t next_expired_run(sqlite::connection& db, std::int64_t before_utc,
                              const run_locks& locks);

}  // namespace quorvel::history
