// Why the history cannot be written, told once per cause in Chinese while the run goes on; and the
// one case where a file is put aside: a damaged file of ours (or of nobody) that no other copy
// has open.
#pragma once

#include "history/run_lock.h"
#include "history/sqlite_connection.h"

#include <string>
#include <string_view>

namespace quorvel::history {

enum class history_problem {
  none,
  disk_full,
  unwritable,  // folder or file read-only, no permission, cannot be created
  foreign,     // another program's SQLite file
  newer,       // written by a newer version of the program
  damaged,     // damaged, and kept as it is (another copy has it open, or not ours)
  renamed,     // damaged and put aside; a new file was begun
  busy,        // locked by another program past the busy timeout
  io_error,
};
inline constexpr int history_problem_count = 9;

std::string_view problem_text(history_problem problem);
history_problem problem_of(const sqlite::error& failure);

bool is_damage(const sqlite::error& failure);

// Renames a damaged `path` with its -wal and -shm files to "path.damaged-<time>" when SQLite's
// quick_check confirms the damage, the file carries our application id or none, and no other
// copy has it open (`locks`). Returns the new name, or "" when the file was left as it is.
std::string put_damaged_aside(const std::string& path, run_locks& locks);

}  // namespace quorvel::history
