// The history database's layout: the tables, the views users read with the sqlite3 program, and
// the migrations from older layouts, all in code. A run's probes are plain rows whose rowid holds
// the run (high 32 bits) and the probe's place in the run (low 32 bits), so that a run is one
// rowid range without a secondary index, also when two copies write runs at once.
#pragma once

#include "history/sqlite_connection.h"

#include <cstdint>

namespace quorvel::history {

inline constexpr std::int32_t application_id = 0x51564c48;  // "QVLH"
inline constexpr std::int32_t schema_version = 1;
inline constexpr int busy_timeout_ms = 5000;

enum class schema_state {
  ready,    // ours, now at schema_version
  newer,    // ours, from a newer program: left as it is
  foreign,  // another program's file: left as it is
};

// Sets the connection's pragmas (WAL, synchronous=NORMAL, busy timeout) and brings an empty or
// older file of ours to the current layout.
schema_state prepare_schema(sqlite::connection& db);

// The connection settings alone, for readers.
void configure_connection(sqlite::connection& db);

inline constexpr std::int64_t first_probe_id(std::int64_t run_id) { return run_id << 32; }
inline constexpr std::int64_t last_probe_id(std::int64_t run_id) {
  return (run_id << 32) | 0xffffffffLL;
}
// The stored value of a probe: lost probes of either channel take no bytes at all.
inline constexpr std::int64_t probe_value(std::size_t channel, std::int32_t result) {
  return (std::int64_t{result} + 1) * 2 + static_cast<std::int64_t>(channel);
}

}  // namespace quorvel::history
