#include "history/history_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace quorvel::history {

struct store::statements {
  explicit statements(sqlite::connection& db)
      : probe(db, "INSERT INTO probe(id, at, value) VALUES(?, ?, ?)"),
        zone(db, "INSERT OR REPLACE INTO zone(run_id, position, utc_offset) VALUES(?, ?, ?)"),
        figures(db,
                "UPDATE run SET probes_gateway=?2, lost_gateway=?3, probes_external=?4, "
                "lost_external=?5, outages=?6, longest_outage_s=?7, last_probe_utc=?8, "
                "last_probe_offset=?9 WHERE id=?1"),
        episode(db,
                "INSERT INTO episode(run_id, channel, kind, started_utc, started_offset, "
                "duration_ms) VALUES(?, ?, ?, ?, ?, ?)"),
        event(db, "INSERT INTO event(run_id, utc, utc_offset, kind, detail) VALUES(?, ?, ?, ?, ?)"),
        option(db,
               "INSERT INTO option_change(run_id, utc, utc_offset, options) VALUES(?, ?, ?, ?)") {}
  sqlite::statement probe, zone, figures, episode, event, option;
};

std::string options_text(const record_options& options) {
  std::string text;
  for (const auto& channel : options)
    for (const tracker_settings& kind : channel) {
      if (!text.empty()) text += ';';
      text += (kind.enabled ? "1," : "0,") + std::to_string(kind.threshold_ms) + ',' +
              std::to_string(kind.ignore_count);
    }
  return text;
}

record_options options_from_text(std::string_view text) {
  record_options options{};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  auto next_number = [&](auto& value) {
    const auto result = std::from_chars(at, end, value);
    at = result.ptr < end ? result.ptr + 1 : end;
  };
  for (auto& channel : options)
    for (tracker_settings& kind : channel) {
      int enabled = 0;
      next_number(enabled);
      kind.enabled = enabled != 0;
      next_number(kind.threshold_ms);
      next_number(kind.ignore_count);
    }
  return options;
}

void create_private_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

store::store(const std::string& path) {
  create_private_file(path);
  db_ = std::make_unique<sqlite::connection>(path, sqlite::connection::mode::read_write);
  state_ = prepare_schema(*db_);
  if (state_ == schema_state::ready) sql_ = std::make_unique<statements>(*db_);
}

store::~store() = default;

store::run_state store::insert_run(const run_start& start, run_locks& locks) {
  const std::int64_t id = db_->integer("SELECT coalesce(max(id), 0) + 1 FROM run");
  // Held before the row exists, so that no starting copy ever sees it without its lock.
  locks.hold(id);
  sqlite::statement insert(*db_,
                           "INSERT INTO run(id, started_utc, started_offset, gateway, external, "
                           "at_login) VALUES(?, ?, ?, ?, ?, ?)");
  insert.bind(1, id)
      .bind(2, start.time.utc_seconds)
      .bind(3, start.time.utc_offset_seconds)
      .bind(4, start.gateway)
      .bind(5, start.external)
      .bind(6, start.at_login ? 1 : 0)
      .run();
  sql_->zone.bind(1, id).bind(2, 0).bind(3, start.time.utc_offset_seconds).run();
  insert_option_change(id, {start.time, start.options});
  run_state run;
  run.id = id;
  run.start_utc = start.time.utc_seconds;
  run.last_offset = start.time.utc_offset_seconds;
  run.last_probe = start.time;
  return run;
}

bool store::run_exists(std::int64_t run_id) {
  sqlite::statement query(*db_, "SELECT 1 FROM run WHERE id = ?");
  return query.bind(1, run_id).step();
}

void store::append_probes(run_state& run, std::span<const queued_probe> probes) {
  const std::int64_t run_id = run.id;
  for (const queued_probe& probe : probes) {
    if (probe.utc_offset_seconds != run.last_offset) {
      sql_->zone.bind(1, run_id).bind(2, run.next_position).bind(3, probe.utc_offset_seconds).run();
      run.last_offset = probe.utc_offset_seconds;
    }
    sql_->probe.bind(1, first_probe_id(run_id) + run.next_position)
        .bind(2, probe.utc_seconds - run.start_utc)
        .bind(3, probe.channel_and_result)
        .run();
    ++run.next_position;
    run.figures.add(probe.channel(), probe.utc_seconds, probe.result());
    run.last_probe = {probe.utc_seconds, probe.utc_offset_seconds};
  }
}

void store::update_figures(const run_state& run) { store_figures(run, run.figures.current()); }

void store::store_figures(const run_state& run, const run_figures& figures) {
  sql_->figures.bind(1, run.id)
      .bind(2, figures.probes[0])
      .bind(3, figures.lost[0])
      .bind(4, figures.probes[1])
      .bind(5, figures.lost[1])
      .bind(6, figures.outages)
      .bind(7, figures.longest_outage_s);
  if (run.next_position > 0)
    sql_->figures.bind(8, run.last_probe.utc_seconds).bind(9, run.last_probe.utc_offset_seconds);
  sql_->figures.run();
}

void store::insert_episode(std::int64_t run_id, const stored_episode& episode) {
  sql_->episode.bind(1, run_id)
      .bind(2, static_cast<std::int64_t>(episode.channel))
      .bind(3, episode.kind == episode_kind::high_ping ? 0 : 1)
      .bind(4, episode.start.utc_seconds)
      .bind(5, episode.start.utc_offset_seconds)
      .bind(6, episode.duration_ms)
      .run();
}

void store::insert_event(std::int64_t run_id, const run_event& event) {
  sql_->event.bind(1, run_id)
      .bind(2, event.time.utc_seconds)
      .bind(3, event.time.utc_offset_seconds)
      .bind(4, static_cast<std::int64_t>(event.kind))
      .bind(5, event.detail)
      .run();
}

void store::insert_option_change(std::int64_t run_id, const option_change& change) {
  sql_->option.bind(1, run_id)
      .bind(2, change.time.utc_seconds)
      .bind(3, change.time.utc_offset_seconds)
      .bind(4, options_text(change.options))
      .run();
}

void store::end_run(const run_state& run, const time_value& time, run_end_kind how) {
  store_figures(run, run.figures.at_end(time.utc_seconds));
  sqlite::statement update(*db_,
                           "UPDATE run SET ended_utc=?, ended_offset=?, end_kind=? WHERE id=?");
  update.bind(1, time.utc_seconds)
      .bind(2, time.utc_offset_seconds)
      .bind(3, static_cast<std::int64_t>(how))
      .bind(4, run.id)
      .run();
}

// A run that never wrote its end has figures up to its last update; they are worked out again
// from its probes, which were committed more often.
void store::recount_run(std::int64_t run_id) {
  run_state run;
  run.id = run_id;
  sqlite::statement start(*db_, "SELECT started_utc, started_offset FROM run WHERE id = ?");
  start.bind(1, run_id);
  if (!start.step()) return;
  run.start_utc = start.integer(0);
  run.last_probe = {start.integer(0), static_cast<std::int32_t>(start.integer(1))};
  sqlite::statement last_zone(*db_,
                              "SELECT utc_offset FROM zone WHERE run_id = ? "
                              "ORDER BY position DESC LIMIT 1");
  last_zone.bind(1, run_id);
  const std::int32_t offset = last_zone.step() ? static_cast<std::int32_t>(last_zone.integer(0))
                                               : run.last_probe.utc_offset_seconds;
  const std::vector<run_event> stretches = events_in_unmonitored_order(run_id);
  auto next_stretch = stretches.begin();
  sqlite::statement probes(*db_, "SELECT id, at, value FROM probe WHERE id BETWEEN ? AND ?");
  probes.bind(1, first_probe_id(run_id)).bind(2, last_probe_id(run_id));
  while (probes.step()) {
    const queued_probe probe{run.start_utc + probes.integer(1), offset,
                             static_cast<std::int32_t>(probes.integer(2))};
    for (; next_stretch != stretches.end() && *unmonitored_since(*next_stretch) < probe.utc_seconds;
         ++next_stretch)
      run.figures.add_event(*next_stretch);
    run.figures.add(probe.channel(), probe.utc_seconds, probe.result());
    run.last_probe = {probe.utc_seconds, offset};
    run.next_position = probes.integer(0) - first_probe_id(run_id) + 1;
  }
  for (; next_stretch != stretches.end(); ++next_stretch) run.figures.add_event(*next_stretch);
  end_run(run, run.last_probe, run_end_kind::abnormal);
}

// The run's sleeps and pauses, in the order the time not monitored began.
std::vector<run_event> store::events_in_unmonitored_order(std::int64_t run_id) {
  std::vector<run_event> found;
  sqlite::statement query(*db_, "SELECT utc, kind, detail FROM event WHERE run_id = ?");
  query.bind(1, run_id);
  while (query.step()) {
    run_event event{
        {query.integer(0), 0}, static_cast<run_event_kind>(query.integer(1)), query.text(2)};
    if (unmonitored_since(event)) found.push_back(std::move(event));
  }
  std::stable_sort(found.begin(), found.end(), [](const run_event& a, const run_event& b) {
    return *unmonitored_since(a) < *unmonitored_since(b);
  });
  return found;
}

int store::mark_abnormal_runs(const run_locks& locks) {
  sqlite::transaction marking(*db_);
  std::vector<std::int64_t> unended;
  for (sqlite::statement query(*db_, "SELECT id FROM run WHERE end_kind = 0"); query.step();)
    unended.push_back(query.integer(0));
  int marked = 0;
  for (const std::int64_t id : unended) {
    if (locks.is_live(id)) continue;
    recount_run(id);
    ++marked;
  }
  marking.commit();
  return marked;
}

void store::checkpoint(bool truncate) {
  db_->text(truncate ? "PRAGMA wal_checkpoint(TRUNCATE)" : "PRAGMA wal_checkpoint(PASSIVE)");
}

bool delete_run_step(sqlite::connection& db, std::int64_t run_id, std::int64_t probe_rows) {
  sqlite::transaction step(db);
  sqlite::statement first(db, "SELECT min(id) FROM probe WHERE id BETWEEN ? AND ?");
  first.bind(1, first_probe_id(run_id)).bind(2, last_probe_id(run_id));
  if (first.step() && !first.is_null(0)) {
    const std::int64_t from = first.integer(0);
    first.reset();
    sqlite::statement remove(db, "DELETE FROM probe WHERE id >= ? AND id < ?");
    remove.bind(1, from).bind(2, std::min(from + probe_rows, last_probe_id(run_id) + 1)).run();
    step.commit();
    return false;
  }
  first.reset();
  for (const char* table : {"zone", "episode", "event", "option_change"}) {
    sqlite::statement remove(db, std::string("DELETE FROM ") + table + " WHERE run_id = ?");
    remove.bind(1, run_id).run();
  }
  sqlite::statement remove(db, "DELETE FROM run WHERE id = ?");
  remove.bind(1, run_id).run();
  step.commit();
  return true;
}

std::int64_t next_expired_run(sqlite::connection& db, std::int64_t before_utc,
                              const run_locks& locks) {
  sqlite::statement query(db,
                          "SELECT id FROM run WHERE end_kind <> 0 AND ended_utc < ? ORDER BY id");
  query.bind(1, before_utc);
  while (query.step())
    if (!locks.is_live(query.integer(0))) return query.integer(0);
  return 0;
}

}  // namespace quorvel::history
