// The history writer: the run's observer that keeps it on disk. The GUI thread's calls only queue
// their data (a mutex held for a push, never across disk work); a thread of its own commits the
// queue in batches at most batch_interval apart, makes the WAL durable once a minute, prunes old
// runs in small steps, and when the file cannot be written keeps everything in memory and tries
// again every 30 s.
#pragma once

#include "history/history_failure.h"
#include "history/history_store.h"
#include "monitor/run_events.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::history {

struct writer_timing {
  std::chrono::milliseconds batch_interval{1500};
  std::chrono::milliseconds durable_interval{60000};
  std::chrono::milliseconds retry_interval{30000};
  std::chrono::milliseconds prune_interval{3600000};
  std::int64_t prune_rows = 4096;  // probes removed in one step
};

namespace detail {
struct writer_command;
struct writer_shared;
}  // namespace detail

class writer {
public:
  // `history_days`: runs that ended more days ago are removed; 0 keeps every run.
  writer(std::string path, int history_days, writer_timing timing = {});
  ~writer();  // close()
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  // The run's steps; cheap and never blocking on the disk.
  void run_started(const time_value& time, std::string gateway, std::string external,
                   const record_options& options, bool at_login);
  void probe(std::size_t channel, const time_value& time, std::int32_t result_ms);
  void episode_recorded(std::size_t channel, episode_kind kind, const time_value& start,
                        std::int32_t duration_ms);
  void options_changed(const time_value& time, const record_options& options);
  void event(const run_event& event);
  void run_ended(const time_value& time, run_end_kind how);
  // Commits what is queued and makes it durable now (the machine is going to sleep).
  void make_durable();
  // The same, then calls `done` on the writer's thread (also when the writing failed).
  void make_durable(std::function<void()> done);
  void set_history_days(int days);

  // Writes what is queued, makes it durable and stops the thread, waiting at most `limit`.
  // Returns false when the thread did not finish in time (the disk hangs); it is then left
  // behind and the program may end regardless.
  bool close(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

  // The problem writing meets now ("" when it writes), for a line in the history window.
  std::string problem() const;
  // Problems not yet taken, each cause once in the writer's life, for a notification.
  std::vector<std::string> take_new_reports();
  // Told when a problem is reported (on the writer's thread), and at once (on the caller's) if
  // some are waiting to be taken; none: not told. It runs with the writer's lock held, so it only
  // passes the news on (posts it) and never calls the writer; once replaced or cleared it is not
  // called again.
  void set_report_listener(std::function<void()> listener);
  // The live run's id in the file, 0 before it is written.
  std::int64_t live_run_id() const;
  // Batches committed so far (for tests and the benchmark).
  std::uint64_t commits() const;

private:
  void push(detail::writer_command item, bool wake);
  std::shared_ptr<detail::writer_shared> shared_;
  std::thread thread_;
};

}  // namespace quorvel::history
