#include "history/history_schema.h"

#include "monitor/channels.h"

#include <string>

namespace quorvel::history {

namespace {

// Page size 1024: each commit rewrites the last leaf page of the probes, so small pages keep the
// disk writes of a long run low; the rows themselves are as dense as with larger pages.
constexpr std::string_view create_version_1 = R"sql(
CREATE TABLE run(
  id INTEGER PRIMARY KEY,
  started_utc INTEGER NOT NULL,
  started_offset INTEGER NOT NULL,
  ended_utc INTEGER,
  ended_offset INTEGER,
  end_kind INTEGER NOT NULL DEFAULT 0,
  gateway TEXT NOT NULL,
  external TEXT NOT NULL,
  at_login INTEGER NOT NULL DEFAULT 0,
  probes_gateway INTEGER NOT NULL DEFAULT 0,
  lost_gateway INTEGER NOT NULL DEFAULT 0,
  probes_external INTEGER NOT NULL DEFAULT 0,
  lost_external INTEGER NOT NULL DEFAULT 0,
  outages INTEGER NOT NULL DEFAULT 0,
  longest_outage_s INTEGER NOT NULL DEFAULT 0,
  last_probe_utc INTEGER,
  last_probe_offset INTEGER);
CREATE TABLE probe(id INTEGER PRIMARY KEY, at INTEGER NOT NULL, value INTEGER NOT NULL);
CREATE TABLE zone(run_id INTEGER NOT NULL, position INTEGER NOT NULL, utc_offset INTEGER NOT NULL,
  PRIMARY KEY(run_id, position)) WITHOUT ROWID;
CREATE TABLE episode(run_id INTEGER NOT NULL, channel INTEGER NOT NULL, kind INTEGER NOT NULL,
  started_utc INTEGER NOT NULL, started_offset INTEGER NOT NULL, duration_ms INTEGER NOT NULL);
CREATE INDEX episode_run ON episode(run_id);
CREATE TABLE event(run_id INTEGER NOT NULL, utc INTEGER NOT NULL, utc_offset INTEGER NOT NULL,
  kind INTEGER NOT NULL, detail TEXT NOT NULL);
CREATE INDEX event_run ON event(run_id);
CREATE TABLE option_change(run_id INTEGER NOT NULL, utc INTEGER NOT NULL,
  utc_offset INTEGER NOT NULL, options TEXT NOT NULL);
CREATE INDEX option_change_run ON option_change(run_id);
CREATE VIEW run_list AS SELECT id AS run_id,
  datetime(started_utc + started_offset, 'unixepoch') AS started,
  CASE WHEN end_kind = 0 THEN NULL ELSE datetime(ended_utc + ended_offset, 'unixepoch') END AS ended,
  CASE end_kind WHEN 0 THEN '运行中' WHEN 1 THEN '停止' WHEN 2 THEN '退出'
    WHEN 3 THEN '注销或关机' ELSE '未正常结束' END AS end_kind,
  gateway, external FROM run;
CREATE VIEW probe_list AS SELECT p.id >> 32 AS run_id,
  CASE p.value & 1 <channel names> END AS channel,
  row_number() OVER (PARTITION BY p.id >> 32, p.value & 1 ORDER BY p.id) AS seq,
  datetime(r.started_utc + p.at + (SELECT z.utc_offset FROM zone z WHERE z.run_id = r.id
    AND z.position <= (p.id & 4294967295) ORDER BY z.position DESC LIMIT 1), 'unixepoch') AS time,
  r.started_utc + p.at AS unix_time,
  NULLIF(p.value >> 1, 0) - 1 AS rtt_ms
  FROM probe p JOIN run r ON r.id = p.id >> 32;
CREATE VIEW episode_list AS SELECT run_id,
  CASE channel <channel names> END AS channel,
  CASE kind <kind names> END AS kind,
  datetime(started_utc + started_offset, 'unixepoch') AS started, duration_ms FROM episode;
)sql";

// Migrations[i] brings version i to version i + 1.
constexpr std::string_view migrations[] = {create_version_1};

// The views name the channels and episode kinds as the tables of monitor/channels.h do, so that
// they read as everywhere else: "<channel names>" and "<kind names>" stand for
// "WHEN 0 THEN 'first name' ... ELSE 'last name'". A file keeps the views it was made with:
// renamed channels would need a migration that makes them anew.
template <class Table>
std::string names_by_index(const Table& table) {
  std::string text;
  for (std::size_t index = 0; index + 1 < table.size(); ++index)
    text += "WHEN " + std::to_string(index) + " THEN '" + table[index].name + "' ";
  return text + "ELSE '" + table.back().name + "'";
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string with_names(std::string_view sql) {
  std::string text(sql);
  replace_all(text, "<channel names>", names_by_index(channel_table));
  replace_all(text, "<kind names>", names_by_index(episode_kind_table));
  return text;
}

bool has_tables(sqlite::connection& db) {
  return db.integer("SELECT count(*) FROM sqlite_schema") > 0;
}

}  // namespace

void configure_connection(sqlite::connection& db) {
  sqlite3_busy_timeout(db.handle(), busy_timeout_ms);
}

schema_state prepare_schema(sqlite::connection& db) {
  configure_connection(db);
  const std::int64_t id = db.integer("PRAGMA application_id");
  std::int64_t version = db.integer("PRAGMA user_version");
  if (id != application_id && (id != 0 || version != 0 || has_tables(db)))
    return schema_state::foreign;
  if (version > schema_version) return schema_state::newer;
  if (version == 0) db.execute("PRAGMA page_size=1024");
  db.text("PRAGMA journal_mode=WAL");
  db.execute(
      "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0; "
      "PRAGMA journal_size_limit=1048576");
  while (version < schema_version) {
    sqlite::transaction step(db);
    // Another copy may have migrated meanwhile.
    version = db.integer("PRAGMA user_version");
    if (version >= schema_version) break;
    db.execute(with_names(migrations[version]));
    db.execute("PRAGMA application_id=" + std::to_string(application_id));
    db.execute("PRAGMA user_version=" + std::to_string(version + 1));
    step.commit();
    ++version;
  }
  return schema_state::ready;
}

}  // namespace quorvel::history
