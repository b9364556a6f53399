// Which runs are live: every copy of the program holds an advisory lock (an open file
// description lock on one byte of a lock file beside the database) for the run it records, and a
// shared lock on byte 0 while it has the database open. The kernel drops them when the copy dies,
// so a run that is not live, yet has no end, ended abnormally.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::history {

class run_locks {
public:
  // `database`: the history file; the lock file is ".NAME.lock" beside it. `for_writing`: create
  // the lock file when missing and take the shared lock of an open database.
  run_locks(const std::string& database, bool for_writing);
  ~run_locks();
  run_locks(const run_locks&) = delete;
  run_locks& operator=(const run_locks&) = delete;

  bool usable() const { return fd_ >= 0; }
  bool hold(std::int64_t run_id);
  void release(std::int64_t run_id);
  // True when some copy (this one included) holds the run's lock.
  bool is_live(std::int64_t run_id) const;
  // True when no other copy has the database open; then this one holds it alone until
  // share_again().
  bool hold_alone();
  void share_again();

private:
  int fd_ = -1;
};

std::string lock_path_of(const std::string& database);

}  // namespace quorvel::history
