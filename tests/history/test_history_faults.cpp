// The history on disks that fail under it, inside the private mounts of private_mounts_run: a
// read-only file system, a full one, and a frozen one. The run goes on in memory, the user is told
// once, and everything still in memory is written once the disk works again; the run's calls never
// wait on the disk.
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <dirent.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "history/history_reader.h"
#include "history/history_writer.h"
#include "history_script.h"
#include "stored_records.h"

using namespace quorvel;
using namespace quorvel::history;
using quorvel::testing::compare_records;
using quorvel::testing::scripted_probe;

namespace {

constexpr std::int64_t base_utc = 1'780'000'000;

std::string mounts() {
  const char* folder = std::getenv("QUORVEL_TEST_MOUNTS");
  return folder != nullptr ? folder : "";
}

writer_timing quick_timing() {
  writer_timing timing;
  timing.batch_interval = std::chrono::milliseconds(50);
  timing.retry_interval = std::chrono::milliseconds(200);
  return timing;
}

bool remount(const std::string& folder, unsigned long flags, const char* options) {
  return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | flags, options) == 0;
}

void feed(writer& history, const std::vector<scripted_probe>& probes, std::size_t from,
          std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    history.probe(probes[i].channel, probes[i].time, probes[i].result);
}

// True while one of this process's threads sleeps uninterruptibly (in the frozen file system).
bool a_thread_waits_on_the_disk() {
  DIR* tasks = ::opendir("/proc/self/task");
  bool waiting = false;
  while (dirent* task = ::readdir(tasks)) {
    std::ifstream stat(std::string("/proc/self/task/") + task->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'D')
      waiting = true;
  }
  ::closedir(tasks);
  return waiting;
}

// Thaws the frozen file system however the test ends (the wrapper's trap thaws it too).
struct frozen_disk {
  explicit frozen_disk(const std::string& folder)
      : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    frozen = fd >= 0 && ::ioctl(fd, FIFREEZE, 0) == 0;
  }
  void thaw() {
    if (frozen) ::ioctl(fd, FITHAW, 0);
    frozen = false;
  }
  ~frozen_disk() {
    thaw();
    if (fd >= 0) ::close(fd);
  }
  int fd;
  bool frozen = false;
};

}  // namespace

class test_history_faults : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    if (mounts().empty()) QSKIP("runs inside private_mounts_run");
  }

  // A history on a file system that turns read-only: told once, kept in memory, written when
  // the file system may be written again.
  void read_only_file_system() {
    const std::string folder = mounts() + "/readonly";
    const std::string path = folder + "/history.sqlite";
    {
      writer setup(path, 365, quick_timing());
      setup.run_started({base_utc - 100, 0}, "127.0.0.1", "127.0.0.2", {}, false);
      setup.run_ended({base_utc - 50, 0}, run_end_kind::stopped);
      QVERIFY(setup.close());
    }
    QVERIFY(remount(folder, MS_BIND | MS_RDONLY, nullptr));
    writer history(path, 365, quick_timing());
    std::atomic<int> told{0};  // on the writer's thread
    history.set_report_listener([&told] { ++told; });
    history.run_started({base_utc, 0}, "127.0.0.1", "127.0.0.2", {}, false);
    const auto probes = testing::scripted_probes(base_utc, 500);
    feed(history, probes, 0, 250);
    QTRY_VERIFY_WITH_TIMEOUT(!history.problem().empty(), 30000);
    QCOMPARE(told.load(), 1);
    QVERIFY(QString::fromStdString(history.problem()).startsWith("历史记录文件或文件夹不可写"));
    feed(history, probes, 250, probes.size());
    QVERIFY(remount(folder, MS_BIND, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(history.live_run_id() != 0, 30000);
    QVERIFY(history.problem().empty());
    history.run_ended({base_utc + 300, 0}, run_end_kind::stopped);
    QVERIFY(history.close());
    QCOMPARE(history.take_new_reports().size(), std::size_t{1});
    QCOMPARE(told.load(), 1);  // once, although the problem lasted many batches
    compare_records(reader(path).probes(2), probes);  // run 1 was the setup's
  }

  // A disk that fills up: the run goes on in memory; once there is room, every probe is there.
  void full_disk() {
    const std::string folder = mounts() + "/small";
    const std::string path = folder + "/history.sqlite";
    writer history(path, 365, quick_timing());
    history.run_started({base_utc, 0}, "127.0.0.1", "127.0.0.2", {}, false);
    const auto probes = testing::scripted_probes(base_utc, 60000);  // about 1 MB: does not fit
    feed(history, probes, 0, probes.size());
    QTRY_VERIFY_WITH_TIMEOUT(!history.problem().empty(), 30000);
    QVERIFY(QString::fromStdString(history.problem()).startsWith("磁盘已满"));
    QVERIFY(remount(folder, 0, "size=16m"));
    QTRY_VERIFY_WITH_TIMEOUT(history.problem().empty(), 30000);
    history.run_ended({base_utc + 40000, 0}, run_end_kind::stopped);
    QVERIFY(history.close());
    compare_records(reader(path).probes(1), probes);
  }

  // A frozen disk: while the writer thread hangs in the kernel, every call of the run returns,
  // and closing gives up after its limit; after the thaw, nothing is lost.
  void frozen_disk_never_blocks_the_run() {
    const std::string folder = mounts() + "/frozen";
    const std::string path = folder + "/history.sqlite";
    const auto probes = testing::scripted_probes(base_utc, 4000);
    auto history = std::make_unique<writer>(path, 365, quick_timing());
    history->run_started({base_utc, 0}, "127.0.0.1", "127.0.0.2", {}, false);
    feed(*history, probes, 0, 100);
    QTRY_VERIFY_WITH_TIMEOUT(history->live_run_id() != 0, 30000);

    frozen_disk disk(folder);
    QVERIFY(disk.frozen);
    feed(*history, probes, 100, 200);
    history->make_durable();
    QTRY_VERIFY_WITH_TIMEOUT(a_thread_waits_on_the_disk(), 30000);
    using clock = std::chrono::steady_clock;
    clock::duration longest{};
    for (std::size_t i = 200; i < probes.size(); ++i) {
      const clock::time_point before = clock::now();
      history->probe(probes[i].channel, probes[i].time, probes[i].result);
      if (i % 500 == 0) {
        history->episode_recorded(0, episode_kind::timeout, probes[i].time, 3000);
        history->event({probes[i].time, run_event_kind::sleep, ""});
        history->options_changed(probes[i].time, {});
        history->make_durable();
      }
      longest = std::max(longest, clock::now() - before);
    }
    history->run_ended({base_utc + 3000, 0}, run_end_kind::quit);
    QVERIFY(a_thread_waits_on_the_disk());  // still frozen: every call above returned regardless
    QVERIFY(!history->close());             // the program ends though the writer cannot
    qInfo("longest call while frozen: %lld µs",
          static_cast<long long>(
              std::chrono::duration_cast<std::chrono::microseconds>(longest).count()));

    disk.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(reader(path).runs().at(0).end_kind == run_end_kind::quit, 30000);
    reader stored(path);
    compare_records(stored.probes(1), probes);
    QCOMPARE(stored.episodes(1).size(), std::size_t{7});
  }
};

QTEST_APPLESS_MAIN(test_history_faults)
#include "test_history_faults.moc"
