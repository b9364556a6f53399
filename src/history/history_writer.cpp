#include "history/history_writer.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace quorvel::history {

using steady = std::chrono::steady_clock;

namespace detail {

struct writer_command {
  enum class type { start, episode, options, event, end };
  type what = type::start;
  std::size_t probes_before = 0;  // probes queued before this step
  run_start start;
  stored_episode episode;
  option_change options;
  run_event happening;
  time_value end_time;
  run_end_kind how = run_end_kind::stopped;
};

// What the GUI thread and the writer thread share; the thread keeps its own reference, so that a
// thread left behind by close() still finds it.
struct writer_shared {
  std::string path;
  writer_timing timing;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable finished;
  std::vector<queued_probe> probes;
  std::vector<writer_command> commands;
  bool durable_requested = false;
  std::vector<std::function<void()>> durable_done;  // called once durable
  bool idle = false;                                // the thread waits for work without a deadline
  bool stop_requested = false;
  bool done = false;
  int history_days = 0;
  bool days_changed = false;
  history_problem problem = history_problem::none;
  std::array<bool, history_problem_count> reported{};
  std::vector<std::string> new_reports;
  std::function<void()> report_listener;
  std::int64_t live_run_id = 0;
  std::uint64_t commits = 0;

  bool queue_empty() const { return probes.empty() && commands.empty(); }
  void report(history_problem what, const std::string& detail = {}) {
    std::lock_guard lock(mutex);
    problem = what;
    if (what == history_problem::none || reported[static_cast<std::size_t>(what)]) return;
    reported[static_cast<std::size_t>(what)] = true;
    new_reports.push_back(std::string(problem_text(what)) + detail);
    if (report_listener) report_listener();
  }
};

}  // namespace detail

using detail::writer_command;
using detail::writer_shared;

namespace {

std::int64_t utc_now() { return time_now().utc_seconds; }

// The writer thread's side: the backlog it has taken from the queue, the open store, its run.
class engine {
public:
  explicit engine(writer_shared& state) : s_(state) {}
  void run();

private:
  using command = writer_command;
  void take_queue(bool& stop, bool& durable);
  std::vector<std::function<void()>> durable_done_;
  steady::time_point next_deadline() const;
  bool try_open();
  // The lock file stays open while the database is closed after a failure, so that the live
  // run's lock is never let go and no other copy takes the run for one that ended abnormally.
  void close_store() { store_.reset(); }
  void failed(const sqlite::error& failure);
  void write_backlog(bool figures_now);
  void write_probes(std::size_t from, std::size_t to);
  void apply(const command& step);
  void prune_step();
  void checkpoint(bool truncate);

  writer_shared& s_;
  std::unique_ptr<run_locks> locks_;
  std::unique_ptr<store> store_;
  std::vector<queued_probe> backlog_probes_;
  std::vector<command> backlog_commands_;
  std::optional<store::run_state> run_;
  std::optional<run_start> run_start_;  // to begin the run again in a new file
  bool run_needs_row_ = false;
  std::vector<std::int64_t> ended_runs_;  // locks to give up once the batch is committed
  int history_days_ = 0;
  std::int64_t pruning_run_ = 0;
  bool uncheckpointed_ = false;
  steady::time_point next_commit_ = steady::now();
  steady::time_point next_retry_ = steady::now();
  steady::time_point next_durable_ = steady::now();
  steady::time_point next_prune_ = steady::now();
  steady::time_point next_figures_ = steady::now();
};

void engine::take_queue(bool& stop, bool& durable) {
  std::unique_lock lock(s_.mutex);
  for (;;) {
    if (s_.stop_requested || s_.durable_requested) break;
    const steady::time_point deadline = next_deadline();
    if (steady::now() >= deadline) break;
    s_.idle = deadline == steady::time_point::max();
    if (s_.idle)
      s_.wake.wait(lock);
    else
      s_.wake.wait_until(lock, deadline);
    s_.idle = false;
  }
  stop = s_.stop_requested;
  durable = s_.durable_requested;
  s_.durable_requested = false;
  durable_done_ = std::exchange(s_.durable_done, {});
  if (s_.days_changed) {
    history_days_ = s_.history_days;
    s_.days_changed = false;
    next_prune_ = steady::now();
  }
  const std::size_t offset = backlog_probes_.size();
  for (command& step : s_.commands) {
    step.probes_before += offset;
    backlog_commands_.push_back(std::move(step));
  }
  backlog_probes_.insert(backlog_probes_.end(), s_.probes.begin(), s_.probes.end());
  s_.commands.clear();
  s_.probes.clear();
}

// Called with the mutex held.
steady::time_point engine::next_deadline() const {
  steady::time_point deadline = steady::time_point::max();
  // While a run goes on the thread wakes at each batch time whether or not a probe came, so
  // that a probe never has to wake it.
  const bool pending = !s_.queue_empty() || !backlog_probes_.empty() ||
                       !backlog_commands_.empty() || run_.has_value();
  if (pending) deadline = store_ ? next_commit_ : next_retry_;
  if (store_ && uncheckpointed_) deadline = std::min(deadline, next_durable_);
  if (store_ && (pruning_run_ != 0 || history_days_ > 0))
    deadline = std::min(deadline, next_prune_);
  return deadline;
}

bool engine::try_open() {
  next_retry_ = steady::now() + s_.timing.retry_interval;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (!locks_ || !locks_->usable()) locks_ = std::make_unique<run_locks>(s_.path, true);
      if (!locks_->usable()) throw sqlite::error(SQLITE_CANTOPEN, "no lock file");
      store_ = std::make_unique<store>(s_.path);
      if (store_->state() != schema_state::ready) {
        s_.report(store_->state() == schema_state::newer ? history_problem::newer
                                                         : history_problem::foreign);
        close_store();
        return false;
      }
      store_->mark_abnormal_runs(*locks_);
      if (run_ && !store_->run_exists(run_->id)) run_needs_row_ = true;
      if (run_ && !run_needs_row_) locks_->hold(run_->id);
      s_.report(history_problem::none);
      next_prune_ = steady::now();
      return true;
    } catch (const sqlite::error& failure) {
      store_.reset();
      if (attempt == 0 && is_damage(failure) && locks_ && locks_->usable()) {
        const std::string aside = put_damaged_aside(s_.path, *locks_);
        if (!aside.empty()) {
          s_.report(history_problem::renamed, "：" + aside);
          continue;
        }
      }
      failed(failure);
      return false;
    }
  }
  return false;
}

void engine::failed(const sqlite::error& failure) {
  history_problem problem = problem_of(failure);
  if (is_damage(failure) && store_) {
    close_store();
    if (locks_ && locks_->usable()) {
      const std::string aside = put_damaged_aside(s_.path, *locks_);
      if (!aside.empty()) {
        s_.report(history_problem::renamed, "：" + aside);
        close_store();
        next_retry_ = steady::now();  // begin the new file at once
        return;
      }
    }
  }
  s_.report(problem);
  close_store();
  next_retry_ = steady::now() + s_.timing.retry_interval;
}

void engine::write_probes(std::size_t from, std::size_t to) {
  if (!run_ || from >= to) return;
  store_->append_probes(*run_,
                        std::span<const queued_probe>(backlog_probes_.data() + from, to - from));
}

void engine::apply(const command& step) {
  switch (step.what) {
    case writer_command::type::start:
      if (run_) {
        store_->end_run(*run_, run_->last_probe, run_end_kind::abnormal);
        ended_runs_.push_back(run_->id);
      }
      run_start_ = step.start;
      run_ = store_->insert_run(step.start, *locks_);
      if (step.start.at_login)
        store_->insert_event(run_->id, {step.start.time, run_event_kind::login_start, {}});
      return;
    case writer_command::type::episode:
      if (run_) store_->insert_episode(run_->id, step.episode);
      return;
    case writer_command::type::options:
      if (run_) store_->insert_option_change(run_->id, step.options);
      return;
    case writer_command::type::event:
      if (!run_) return;
      store_->insert_event(run_->id, step.happening);
      run_->figures.add_event(step.happening);
      return;
    case writer_command::type::end:
      if (run_) {
        store_->end_run(*run_, step.end_time, step.how);
        ended_runs_.push_back(run_->id);
      }
      run_.reset();
      run_start_.reset();
      return;
  }
}

void engine::write_backlog(bool figures_now) {
  if (backlog_probes_.empty() && backlog_commands_.empty()) return;
  const std::optional<store::run_state> saved = run_;
  const std::optional<run_start> saved_start = run_start_;
  const bool saved_needs_row = run_needs_row_;
  try {
    sqlite::transaction batch(store_->db());
    if (run_needs_row_ && run_start_) {
      // The file the run began in was put aside: the run goes on in the new one.
      if (run_) locks_->release(run_->id);
      run_ = store_->insert_run(*run_start_, *locks_);
      run_needs_row_ = false;
    }
    std::size_t written = 0;
    for (const command& step : backlog_commands_) {
      write_probes(written, step.probes_before);
      written = std::max(written, step.probes_before);
      apply(step);
    }
    write_probes(written, backlog_probes_.size());
    const bool figures_due = figures_now || steady::now() >= next_figures_;
    if (run_ && figures_due) store_->update_figures(*run_);
    batch.commit();
    if (figures_due) next_figures_ = steady::now() + s_.timing.durable_interval;
  } catch (const sqlite::error&) {
    ended_runs_.clear();
    if (run_ && (!saved || saved->id != run_->id) && locks_) locks_->release(run_->id);
    run_ = saved;
    run_start_ = saved_start;
    run_needs_row_ = saved_needs_row;
    throw;
  }
  for (const std::int64_t ended : ended_runs_)
    if (locks_) locks_->release(ended);
  ended_runs_.clear();
  backlog_probes_.clear();
  backlog_commands_.clear();
  uncheckpointed_ = true;
  std::lock_guard lock(s_.mutex);
  s_.live_run_id = run_ ? run_->id : 0;
  ++s_.commits;
}

void engine::prune_step() {
  if (pruning_run_ == 0) {
    next_prune_ = steady::now() + s_.timing.prune_interval;
    if (history_days_ <= 0) return;
    pruning_run_ =
        next_expired_run(store_->db(), utc_now() - std::int64_t{history_days_} * 86400, *locks_);
    if (pruning_run_ == 0) return;
  }
  if (delete_run_step(store_->db(), pruning_run_, s_.timing.prune_rows)) pruning_run_ = 0;
  // The next step soon, but not at once: the run's own writes go between the steps.
  next_prune_ = steady::now() + std::chrono::milliseconds(20);
}

void engine::checkpoint(bool truncate) {
  store_->checkpoint(truncate);
  uncheckpointed_ = false;
  next_durable_ = steady::now() + s_.timing.durable_interval;
}

void engine::run() {
  {
    std::lock_guard lock(s_.mutex);
    history_days_ = s_.history_days;
    s_.days_changed = false;
  }
  try_open();
  for (;;) {
    bool stop = false;
    bool durable = false;
    take_queue(stop, durable);
    const steady::time_point now = steady::now();
    const bool pending = !backlog_probes_.empty() || !backlog_commands_.empty();
    if (!store_ && (stop || ((pending || run_) && now >= next_retry_))) try_open();
    if (store_) {
      try {
        if (pending) write_backlog(durable || stop);
        next_commit_ = steady::now() + s_.timing.batch_interval;
        if (durable || stop)
          checkpoint(stop);
        else if (uncheckpointed_ && steady::now() >= next_durable_)
          checkpoint(false);
        if (!stop && steady::now() >= next_prune_) prune_step();
      } catch (const sqlite::error& failure) {
        failed(failure);
      }
    }
    for (const auto& done : std::exchange(durable_done_, {})) done();
    if (stop) break;
  }
  if (run_ && locks_) locks_->release(run_->id);
  close_store();
  locks_.reset();
}

}  // namespace

writer::writer(std::string path, int history_days, writer_timing timing)
    : shared_(std::make_shared<writer_shared>()) {
  shared_->path = std::move(path);
  shared_->timing = timing;
  shared_->history_days = history_days;
  thread_ = std::thread([state = shared_] {
    engine(*state).run();
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->finished.notify_all();
  });
  pthread_setname_np(thread_.native_handle(), "history writer");
}

writer::~writer() { close(); }

void writer::push(writer_command item, bool wake) {
  std::lock_guard lock(shared_->mutex);
  item.probes_before = shared_->probes.size();
  shared_->commands.push_back(std::move(item));
  if (wake || shared_->idle) shared_->wake.notify_one();
}

void writer::run_started(const time_value& time, std::string gateway, std::string external,
                         const record_options& options, bool at_login) {
  writer_command item;
  item.what = writer_command::type::start;
  item.start = {time, std::move(gateway), std::move(external), options, at_login};
  push(std::move(item), true);
}

void writer::probe(std::size_t channel, const time_value& time, std::int32_t result_ms) {
  const queued_probe item{time.utc_seconds, time.utc_offset_seconds,
                          static_cast<std::int32_t>(probe_value(channel, std::max(-1, result_ms)))};
  std::lock_guard lock(shared_->mutex);
  shared_->probes.push_back(item);
  // A thread waiting for its next batch time takes the probe then; only an idle one is woken.
  if (shared_->idle) shared_->wake.notify_one();
}

void writer::episode_recorded(std::size_t channel, episode_kind kind, const time_value& start,
                              std::int32_t duration_ms) {
  writer_command item;
  item.what = writer_command::type::episode;
  item.episode = {channel, kind, start, duration_ms};
  push(std::move(item), false);
}

void writer::options_changed(const time_value& time, const record_options& options) {
  writer_command item;
  item.what = writer_command::type::options;
  item.options = {time, options};
  push(std::move(item), false);
}

void writer::event(const run_event& happening) {
  writer_command item;
  item.what = writer_command::type::event;
  item.happening = happening;
  push(std::move(item), false);
}

void writer::run_ended(const time_value& time, run_end_kind how) {
  writer_command item;
  item.what = writer_command::type::end;
  item.end_time = time;
  item.how = how;
  push(std::move(item), true);
}

void writer::make_durable() {
  std::lock_guard lock(shared_->mutex);
  shared_->durable_requested = true;
  shared_->wake.notify_one();
}

void writer::make_durable(std::function<void()> done) {
  std::lock_guard lock(shared_->mutex);
  shared_->durable_requested = true;
  shared_->durable_done.push_back(std::move(done));
  shared_->wake.notify_one();
}

void writer::set_history_days(int days) {
  std::lock_guard lock(shared_->mutex);
  shared_->history_days = days;
  shared_->days_changed = true;
  shared_->wake.notify_one();
}

bool writer::close(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return true;
  std::unique_lock lock(shared_->mutex);
  shared_->stop_requested = true;
  shared_->wake.notify_one();
  const bool finished = shared_->finished.wait_for(lock, limit, [&] { return shared_->done; });
  lock.unlock();
  if (finished)
    thread_.join();
  else
    thread_.detach();
  return finished;
}

std::string writer::problem() const {
  std::lock_guard lock(shared_->mutex);
  return std::string(problem_text(shared_->problem));
}

std::vector<std::string> writer::take_new_reports() {
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->new_reports, {});
}

void writer::set_report_listener(std::function<void()> listener) {
  std::lock_guard lock(shared_->mutex);
  shared_->report_listener = std::move(listener);
  if (shared_->report_listener && !shared_->new_reports.empty()) shared_->report_listener();
}

std::int64_t writer::live_run_id() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->live_run_id;
}

std::uint64_t writer::commits() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->commits;
}

}  // namespace quorvel::history
