// The run history's costs: CPU per probe through the writer (thread included) at a run's real
// batch sizes, disk writes an hour at a run's real pace (/proc/self/io), bytes per probe for a
// week-long run and for a year of daily runs, and the times the history window waits for: the
// list of runs, a week-long run's probes, a pruning step.
//
//   history_bench [FOLDER] [DAYS] [REAL_SECONDS]
// FOLDER (default /tmp) gets the files; DAYS of 24-hour runs (default 365) make the year;
// REAL_SECONDS (default 120) of probes at a run's own pace give the disk writes.
#include "history/history_reader.h"
#include "history/history_store.h"
#include "history/history_writer.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <thread>

using namespace quorvel;
using namespace quorvel::history;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr std::int64_t start_utc = 1'780'000'000;
constexpr std::int32_t zone = 8 * 3600;
constexpr std::int64_t week_seconds = 7 * 86400;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// write_bytes (bytes this process caused to be written to storage) and wchar (bytes handed to
// write calls) from /proc/self/io.
struct io_figures {
  long long write_bytes = 0;
  long long wchar = 0;
};
io_figures io_now() {
  std::ifstream file("/proc/self/io");
  io_figures io;
  std::string key;
  long long value = 0;
  while (file >> key >> value) {
    if (key == "write_bytes:") io.write_bytes = value;
    if (key == "wchar:") io.wchar = value;
  }
  return io;
}

long long disk_bytes(const std::string& path) {
  long long total = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat status {};
    if (::stat((path + suffix).c_str(), &status) == 0) total += status.st_size;
  }
  return total;
}

void remove_files(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  std::remove(lock_path_of(path).c_str());
}

// A probe as a home link gives it: a few ms, now and then a slow one, about 1 in 200 lost.
struct probe_source {
  std::mt19937 random{42};
  std::int32_t next() {
    const std::uint32_t draw = random() % 1000;
    if (draw < 5) return -1;
    if (draw < 20) return 100 + static_cast<std::int32_t>(random() % 900);
    return 1 + static_cast<std::int32_t>(random() % 40);
  }
};

// Both channels of `seconds` of a run through the store in large transactions.
void bulk_run(store& history, run_locks& locks, std::int64_t start, std::int64_t seconds,
              probe_source& source) {
  sqlite::transaction run_transaction(history.db());
  store::run_state run =
      history.insert_run({{start, zone}, "192.0.2.1", "192.0.2.2", {}, false}, locks);
  std::vector<queued_probe> chunk;
  for (std::int64_t second = 0; second < seconds; ++second) {
    for (std::size_t channel = 0; channel < 2; ++channel)
      chunk.push_back(
          {start + second, zone, static_cast<std::int32_t>(probe_value(channel, source.next()))});
    if (chunk.size() >= 65536 || second + 1 == seconds) {
      history.append_probes(run, chunk);
      chunk.clear();
    }
  }
  history.end_run(run, {start + seconds, zone}, run_end_kind::stopped);
  run_transaction.commit();
}

// 1. CPU per probe at a run's batch sizes: the writer's intervals and the feeding 100 times
// faster than a run, so that each commit carries the 3 probes of a real 1.5 s batch. The writer
// thread's CPU is the process's less the feeding thread's; the calls' own CPU is added.
void insert_cpu(const std::string& folder) {
  const std::string path = folder + "/history_bench_cpu.sqlite";
  remove_files(path);
  writer_timing timing;
  timing.batch_interval = std::chrono::milliseconds(15);
  timing.durable_interval = std::chrono::milliseconds(600);
  probe_source source;
  const double process_before = cpu_seconds();
  const double feeder_before = thread_cpu_seconds();
  double calls = 0;
  std::int64_t probes = 0;
  writer history(path, 365, timing);
  history.run_started({start_utc, zone}, "192.0.2.1", "192.0.2.2", {}, false);
  const auto started = clock_type::now();
  for (std::int64_t second = 0; seconds_since(started) < 20; ++second) {
    const double before = thread_cpu_seconds();
    for (std::size_t channel = 0; channel < 2; ++channel, ++probes)
      history.probe(channel, {start_utc + second, zone}, source.next());
    calls += thread_cpu_seconds() - before;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  history.run_ended({start_utc + probes / 2, zone}, run_end_kind::stopped);
  history.close();
  const double writer_thread =
      (cpu_seconds() - process_before) - (thread_cpu_seconds() - feeder_before);
  const double n = static_cast<double>(probes);
  std::printf(
      "insert, batches as in a run: %lld probes in %llu commits: %.1f µs CPU a probe "
      "(writer thread %.1f µs, the run's calls %.2f µs)\n",
      static_cast<long long>(probes), static_cast<unsigned long long>(history.commits()),
      (writer_thread + calls) * 1e6 / n, writer_thread * 1e6 / n, calls * 1e6 / n);
  remove_files(path);
}

// 2. Disk writes an hour at a run's own pace and intervals.
void disk_writes(const std::string& folder, int real_seconds) {
  const std::string path = folder + "/history_bench_io.sqlite";
  remove_files(path);
  probe_source source;
  writer history(path, 365);
  history.run_started({start_utc, zone}, "192.0.2.1", "192.0.2.2", {}, false);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const io_figures before = io_now();
  const double cpu_before = cpu_seconds();
  const double main_before = thread_cpu_seconds();
  const auto started = clock_type::now();
  std::int64_t probes = 0;
  for (int second = 0; second < real_seconds; ++second) {
    for (std::size_t channel = 0; channel < 2; ++channel, ++probes)
      history.probe(channel, {start_utc + second, zone}, source.next());
    std::this_thread::sleep_until(started + std::chrono::seconds(second + 1));
  }
  const io_figures after = io_now();
  const double writer_thread = (cpu_seconds() - cpu_before) - (thread_cpu_seconds() - main_before);
  const double hours = seconds_since(started) / 3600;
  std::printf(
      "disk writes at a run's pace (%d s, %lld probes, %llu commits): %.2f MB an hour "
      "(write_bytes), %.2f MB an hour handed to write(); writer thread CPU %.1f µs a probe\n",
      real_seconds, static_cast<long long>(probes),
      static_cast<unsigned long long>(history.commits()),
      static_cast<double>(after.write_bytes - before.write_bytes) / 1e6 / hours,
      static_cast<double>(after.wchar - before.wchar) / 1e6 / hours,
      writer_thread * 1e6 / static_cast<double>(probes));
  history.run_ended({start_utc + real_seconds, zone}, run_end_kind::stopped);
  history.close();
  remove_files(path);
}

// 3. A week-long run: bytes a probe, the time to list runs and to load its probes.
void week_run(const std::string& folder) {
  const std::string path = folder + "/history_bench_week.sqlite";
  remove_files(path);
  probe_source source;
  const auto writing = clock_type::now();
  {
    store history(path);
    run_locks locks(path, true);
    bulk_run(history, locks, start_utc, week_seconds, source);
    history.checkpoint(true);
  }
  const double write_seconds = seconds_since(writing);
  const double probes = 2.0 * week_seconds;
  std::printf(
      "week-long run: %.0f probes written in %.2f s (%.2f µs a probe, bulk), "
      "%.2f bytes a probe on disk\n",
      probes, write_seconds, write_seconds * 1e6 / probes,
      static_cast<double>(disk_bytes(path)) / probes);
  const auto loading = clock_type::now();
  const probe_record_list records = reader(path).probes(1);
  std::printf("week-long run: its %zu probes loaded in %.0f ms\n", records.size(),
              seconds_since(loading) * 1e3);

  // The same probes as blocks of the 6-byte records, for comparison.
  const std::string blocks = folder + "/history_bench_blocks.sqlite";
  remove_files(blocks);
  {
    sqlite::connection db(blocks, sqlite::connection::mode::read_write_create);
    db.execute(
        "PRAGMA page_size=1024; PRAGMA journal_mode=WAL; "
        "CREATE TABLE block(id INTEGER PRIMARY KEY, records BLOB)");
    sqlite::transaction all(db);
    sqlite::statement insert(db, "INSERT INTO block(records) VALUES(?)");
    const std::string block(8192 * 6, '\x11');
    for (double done = 0; done < probes; done += 8192) insert.bind(1, block).run();
    all.commit();
    db.text("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::printf("week-long run as blocks of 8192 six-byte records instead: %.2f bytes a probe\n",
              static_cast<double>(disk_bytes(blocks)) / probes);
  remove_files(blocks);
  remove_files(path);
}

// 4. A year of daily 24-hour runs: bytes a probe, listing, loading a day, pruning a day.
void year_of_runs(const std::string& folder, int days) {
  const std::string path = folder + "/history_bench_year.sqlite";
  remove_files(path);
  probe_source source;
  const auto writing = clock_type::now();
  {
    store history(path);
    run_locks locks(path, true);
    for (int day = 0; day < days; ++day) {
      bulk_run(history, locks, start_utc + day * 86400LL, 86400, source);
      if (day % 16 == 15) history.checkpoint(true);
    }
    history.checkpoint(true);
  }
  const double probes = 2.0 * 86400 * days;
  std::printf(
      "%d daily runs: %.0f probes written in %.0f s, %.2f bytes a probe on disk "
      "(%.0f MB)\n",
      days, probes, seconds_since(writing), static_cast<double>(disk_bytes(path)) / probes,
      static_cast<double>(disk_bytes(path)) / 1e6);
  const auto listing = clock_type::now();
  const std::size_t runs = reader(path).runs().size();
  std::printf("%d daily runs: the list of %zu runs with their figures in %.1f ms\n", days, runs,
              seconds_since(listing) * 1e3);
  const auto loading = clock_type::now();
  const std::size_t loaded = reader(path).probes(days / 2).size();
  std::printf("%d daily runs: one day's %zu probes loaded in %.0f ms\n", days, loaded,
              seconds_since(loading) * 1e3);
  sqlite::connection db(path, sqlite::connection::mode::read_write);
  configure_connection(db);
  double longest_step = 0;
  int steps = 0;
  const auto pruning = clock_type::now();
  for (bool done = false; !done; ++steps) {
    const auto step = clock_type::now();
    done = delete_run_step(db, 1, writer_timing{}.prune_rows);
    longest_step = std::max(longest_step, seconds_since(step));
  }
  std::printf(
      "pruning a day's run: %d steps in %.0f ms, the longest %.1f ms (off the GUI thread; "
      "the run's own batches go between steps)\n",
      steps, seconds_since(pruning) * 1e3, longest_step * 1e3);
  remove_files(path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const int days = argc > 2 ? std::atoi(argv[2]) : 365;
  const int real_seconds = argc > 3 ? std::atoi(argv[3]) : 120;
  insert_cpu(folder);
  if (days < 0) return 0;
  week_run(folder);
  year_of_runs(folder, days);
  disk_writes(folder, real_seconds);
  return 0;
}
