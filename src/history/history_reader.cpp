#include "history/history_reader.h"

#include "history/history_schema.h"

namespace quorvel::history {

namespace {

constexpr std::int64_t delete_rows_per_step = 16384;

sqlite::connection& checked(sqlite::connection& db) {
  configure_connection(db);
  if (db.integer("PRAGMA application_id") != application_id ||
      db.integer("PRAGMA user_version") > schema_version)
    throw sqlite::error(SQLITE_NOTADB, "not a history of this program");
  return db;
}

time_value time_at(const sqlite::statement& row, int column) {
  return {row.integer(column), static_cast<std::int32_t>(row.integer(column + 1))};
}

}  // namespace

reader::reader(const std::string& path)
    : db_(path, sqlite::connection::mode::read_write), locks_(path, false) {
  checked(db_);
}

std::vector<run_summary> reader::runs() {
  std::vector<run_summary> list;
  sqlite::statement query(
      db_,
      "SELECT id, started_utc, started_offset, ended_utc, ended_offset, end_kind, gateway, "
      "external, at_login, probes_gateway, lost_gateway, probes_external, lost_external, outages, "
      "longest_outage_s, coalesce(last_probe_utc, started_utc), "
      "coalesce(last_probe_offset, started_offset) FROM run ORDER BY started_utc DESC, id DESC");
  while (query.step()) {
    run_summary run;
    run.id = query.integer(0);
    run.started = time_at(query, 1);
    run.end_kind = static_cast<run_end_kind>(query.integer(5));
    run.ended = run.end_kind == run_end_kind::running ? time_at(query, 15) : time_at(query, 3);
    if (run.end_kind == run_end_kind::running && !locks_.is_live(run.id))
      run.end_kind = run_end_kind::abnormal;
    run.gateway = query.text(6);
    run.external = query.text(7);
    run.at_login = query.integer(8) != 0;
    run.figures.probes = {query.integer(9), query.integer(11)};
    run.figures.lost = {query.integer(10), query.integer(12)};
    run.figures.outages = query.integer(13);
    run.figures.longest_outage_s = query.integer(14);
    list.push_back(std::move(run));
  }
  return list;
}

probe_record_list reader::probes(std::int64_t run_id) {
  struct zone_change {
    std::int64_t position;
    std::int32_t offset;
  };
  std::vector<zone_change> zones;
  sqlite::statement zone_query(db_,
                               "SELECT position, utc_offset FROM zone WHERE run_id = ? "
                               "ORDER BY position");
  zone_query.bind(1, run_id);
  while (zone_query.step())
    zones.push_back({zone_query.integer(0), static_cast<std::int32_t>(zone_query.integer(1))});

  sqlite::statement start_query(db_, "SELECT started_utc FROM run WHERE id = ?");
  start_query.bind(1, run_id);
  probe_record_list records;
  if (!start_query.step()) return records;
  const std::int64_t start_utc = start_query.integer(0);

  sqlite::statement query(db_, "SELECT id, at, value FROM probe WHERE id BETWEEN ? AND ?");
  query.bind(1, first_probe_id(run_id)).bind(2, last_probe_id(run_id));
  std::size_t zone = 0;
  std::int32_t offset = zones.empty() ? 0 : zones.front().offset;
  while (query.step()) {
    const std::int64_t position = query.integer(0) - first_probe_id(run_id);
    while (zone < zones.size() && zones[zone].position <= position) offset = zones[zone++].offset;
    const queued_probe probe{start_utc + query.integer(1), offset,
                             static_cast<std::int32_t>(query.integer(2))};
    records.add(probe.channel(), probe.result(), {probe.utc_seconds, offset});
  }
  return records;
}

std::vector<stored_episode> reader::episodes(std::int64_t run_id) {
  std::vector<stored_episode> list;
  sqlite::statement query(db_,
                          "SELECT channel, kind, started_utc, started_offset, duration_ms "
                          "FROM episode WHERE run_id = ? ORDER BY rowid");
  query.bind(1, run_id);
  while (query.step())
    list.push_back({static_cast<std::size_t>(query.integer(0) & 1),
                    query.integer(1) == 0 ? episode_kind::high_ping : episode_kind::timeout,
                    time_at(query, 2), static_cast<std::int32_t>(query.integer(4))});
  return list;
}

std::vector<run_event> reader::events(std::int64_t run_id) {
  std::vector<run_event> list;
  sqlite::statement query(db_,
                          "SELECT utc, utc_offset, kind, detail FROM event WHERE run_id = ? "
                          "ORDER BY rowid");
  query.bind(1, run_id);
  while (query.step())
    list.push_back(
        {time_at(query, 0), static_cast<run_event_kind>(query.integer(2)), query.text(3)});
  return list;
}

std::vector<option_change> reader::option_changes(std::int64_t run_id) {
  std::vector<option_change> list;
  sqlite::statement query(db_,
                          "SELECT utc, utc_offset, options FROM option_change WHERE run_id = ? "
                          "ORDER BY rowid");
  query.bind(1, run_id);
  while (query.step()) list.push_back({time_at(query, 0), options_from_text(query.text(2))});
  return list;
}

bool reader::delete_run(std::int64_t run_id) {
  if (locks_.is_live(run_id)) return false;
  while (!delete_run_step(db_, run_id, delete_rows_per_step)) {
  }
  return true;
}

}  // namespace quorvel::history
