// The run history in a temporary folder: the views against a brute-force reading of a scripted
// run, a copy killed or terminated while it writes, two copies at once, retention, and files
// that cannot be used (damaged, another program's, a newer version's, locked).
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "history/history_reader.h"
#include "history/history_schema.h"
#include "history/history_writer.h"
#include "history/report_source.h"
#include "history_script.h"
#include "stored_records.h"

using namespace quorvel;
using namespace quorvel::history;
using quorvel::testing::compare_records;
using quorvel::testing::scripted_probe;

namespace {

constexpr std::int64_t base_utc = 1'780'000'000;  // 2026-05-28

// Short intervals, so that retries and batches happen within a test.
writer_timing quick_timing() {
  writer_timing timing;
  timing.batch_interval = std::chrono::milliseconds(50);
  timing.durable_interval = std::chrono::milliseconds(500);
  timing.retry_interval = std::chrono::milliseconds(200);
  timing.prune_rows = 100;
  return timing;
}

record_options some_options(int threshold) {
  record_options options{};
  options[0][0] = {true, threshold, 1};
  options[1][1] = {true, 500, 2};
  return options;
}

void feed(writer& history, const std::vector<scripted_probe>& probes) {
  for (const scripted_probe& p : probes) history.probe(p.channel, p.time, p.result);
}

std::string file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void put_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every row of a query as "a|b|c", NULL as "∅".
QStringList rows(const std::string& path, const std::string& sql) {
  sqlite::connection db(path, sqlite::connection::mode::read_only);
  sqlite::statement query(db, sql);
  QStringList lines;
  while (query.step()) {
    QStringList fields;
    for (int column = 0; column < query.column_count(); ++column)
      fields << (query.is_null(column) ? QStringLiteral("∅")
                                       : QString::fromStdString(query.text(column)));
    lines << fields.join('|');
  }
  return lines;
}

QString text_of(std::int64_t n) { return QString::number(n); }

// The probe_list rows the script must give, worked out from the script alone.
QStringList expected_probe_rows(std::int64_t run_id, const std::vector<scripted_probe>& probes) {
  QStringList lines;
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
    int seq = 0;
    for (const scripted_probe& p : probes) {
      if (p.channel != channel) continue;
      lines << QStringList{text_of(run_id),
                           channel == 0 ? "网关" : "外网",
                           text_of(++seq),
                           QString::fromStdString(stamp_text(p.time)),
                           text_of(p.time.utc_seconds),
                           p.result < 0 ? "∅" : text_of(p.result)}
                   .join('|');
    }
  }
  return lines;
}

// One run of a lost_rows_end_where_monitoring_stops script, begun a day after the last one.
void play_lost_rows(writer& history, const QString& script, run_end_kind how) {
  static std::int64_t start = base_utc;
  start += 86400;
  std::int64_t at = start;
  history.run_started({at, 0}, "127.0.0.1", "127.0.0.2", {}, false);
  for (const QChar step : script) {
    if (step == '.' || step == 'x') {
      history.probe(0, {at, 0}, step == 'x' ? -1 : 7);
      history.probe(1, {at, 0}, 9);
      ++at;
    } else if (step == 'P') {
      at += 600;
      history.event({{at, 0}, run_event_kind::pause, "600"});
    } else {
      history.event({{at, 0}, run_event_kind::sleep, ""});
      at += 3600;
      if (step == 'S') history.event({{at, 0}, run_event_kind::wake, ""});
    }
  }
  if (how != run_end_kind::running) history.run_ended({at, 0}, how);
}

}  // namespace

class test_history_store : public QObject {
  Q_OBJECT

  QTemporaryDir folder_;
  std::string path_;

private slots:
  void init() {
    QVERIFY(folder_.isValid());
    path_ = folder_.filePath("history.sqlite").toStdString();
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path().toStdString()))
      std::filesystem::remove(entry.path());
  }

  // A whole run written and read back three ways: the documented views, the queries of the
  // window, and the figures the list shows, each against the script.
  void scripted_run_reads_back() {
    const auto probes = testing::scripted_probes(base_utc, 400);
    const time_value start{base_utc, 8 * 3600};
    const time_value end{base_utc + 205, 9 * 3600};
    const run_event wake{{base_utc + 30, 8 * 3600}, run_event_kind::wake, ""};
    const run_event gateway{{base_utc + 40, 8 * 3600}, run_event_kind::gateway_change, "127.0.0.9"};
    {
      writer history(path_, 365, quick_timing());
      history.run_started(start, "127.0.0.1", "127.0.0.2", some_options(300), true);
      feed(history, {probes.begin(), probes.begin() + 150});
      history.episode_recorded(0, episode_kind::timeout, {base_utc + 20, 8 * 3600}, 6000);
      history.event(wake);
      history.options_changed({base_utc + 50, 8 * 3600}, some_options(800));
      history.event(gateway);
      feed(history, {probes.begin() + 150, probes.end()});
      history.episode_recorded(1, episode_kind::high_ping, {base_utc + 120, 9 * 3600}, 2500);
      history.run_ended(end, run_end_kind::stopped);
      QVERIFY(history.close());
      QVERIFY(history.problem().empty());
    }
    QCOMPARE(rows(path_, "SELECT * FROM run_list"),
             QStringList({"1|" + QString::fromStdString(stamp_text(start)) + "|" +
                          QString::fromStdString(stamp_text(end)) + "|停止|127.0.0.1|127.0.0.2"}));
    QCOMPARE(rows(path_, "SELECT * FROM probe_list ORDER BY run_id, channel = '外网', seq"),
             expected_probe_rows(1, probes));
    QCOMPARE(rows(path_, "SELECT * FROM episode_list"),
             QStringList(
                 {"1|网关|超时|" + QString::fromStdString(stamp_text({base_utc + 20, 8 * 3600})) +
                      "|6000",
                  "1|外网|高延迟|" +
                      QString::fromStdString(stamp_text({base_utc + 120, 9 * 3600})) + "|2500"}));

    reader history(path_);
    compare_records(history.probes(1), probes);
    const run_summary run = history.runs().at(0);
    QCOMPARE(run.end_kind, run_end_kind::stopped);
    QVERIFY(run.at_login);
    QVERIFY(run.figures == testing::brute_force_figures(probes, end.utc_seconds));
    QVERIFY(run.figures.outages >= 3);  // the script holds closed and open outages
    const auto episodes = history.episodes(1);
    QCOMPARE(episodes.size(), std::size_t{2});
    QCOMPARE(episodes[1].kind, episode_kind::high_ping);
    QVERIFY(episodes[1].start == (time_value{base_utc + 120, 9 * 3600}));
    const auto events = history.events(1);
    QCOMPARE(events.size(), std::size_t{3});  // the start at login, then the two above
    QCOMPARE(events[0].kind, run_event_kind::login_start);
    QCOMPARE(events[2].detail, gateway.detail);
    QVERIFY(events[2].time == gateway.time);
    const auto changes = history.option_changes(1);
    QCOMPARE(changes.size(), std::size_t{2});
    QCOMPARE(options_text(changes[0].options), options_text(some_options(300)));
    QCOMPARE(options_text(changes[1].options), options_text(some_options(800)));
  }

  // The documented views are for users of the sqlite3 program; read one through it.
  void sqlite3_program_reads_the_views() {
    if (QStandardPaths::findExecutable("sqlite3").isEmpty()) QSKIP("no sqlite3 program");
    {
      writer history(path_, 365, quick_timing());
      history.run_started({base_utc, 0}, "127.0.0.1", "127.0.0.2", {}, false);
      history.probe(0, {base_utc + 1, 0}, 12);
      history.probe(1, {base_utc + 1, 0}, -1);
      history.run_ended({base_utc + 2, 0}, run_end_kind::quit);
      QVERIFY(history.close());
    }
    QProcess sqlite3;
    sqlite3.start("sqlite3", {QString::fromStdString(path_),
                              "SELECT channel, seq, time, rtt_ms FROM probe_list ORDER BY seq, "
                              "channel = '外网'; SELECT end_kind FROM run_list;"});
    QVERIFY(sqlite3.waitForFinished());
    QCOMPARE(QString::fromUtf8(sqlite3.readAllStandardOutput()),
             "网关|1|2026-05-28 20:26:41|12\n外网|1|2026-05-28 20:26:41|\n退出\n");
  }

  void file_and_schema_settings() {
    {
      writer history(path_, 365, quick_timing());
      history.run_started({base_utc, 0}, "a", "b", {}, false);
      history.run_ended({base_utc + 1, 0}, run_end_kind::stopped);
      QVERIFY(history.close());
    }
    struct stat status {};
    QCOMPARE(::stat(path_.c_str(), &status), 0);
    QCOMPARE(status.st_mode & 0777, mode_t{0600});
    sqlite::connection db(path_, sqlite::connection::mode::read_write);
    QCOMPARE(db.integer("PRAGMA application_id"), std::int64_t{application_id});
    QCOMPARE(db.integer("PRAGMA user_version"), std::int64_t{schema_version});
    QCOMPARE(QString::fromStdString(db.text("PRAGMA journal_mode")), QString("wal"));
  }

  // A copy killed while it writes: the next start finds the run 未正常结束, ending at its last
  // stored probe, with every probe queued more than 2 s before the kill; a copy terminated writes
  // its last probes and ends the run 注销或关机.
  void copy_killed_or_terminated_data() {
    QTest::addColumn<bool>("terminate");
    QTest::newRow("SIGKILL") << false;
    QTest::newRow("SIGTERM") << true;
  }
  void copy_killed_or_terminated() {
    QFETCH(bool, terminate);
    using clock = std::chrono::steady_clock;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--write-run", QString::fromStdString(path_)});
    QVERIFY(child.waitForStarted());
    std::vector<clock::time_point> queued;  // when the parent learnt of each probe
    QByteArray pending;
    while (queued.size() < 200 && child.state() == QProcess::Running) {
      child.waitForReadyRead(1000);
      pending += child.readAllStandardOutput();
      for (qsizetype line; (line = pending.indexOf('\n')) >= 0; pending.remove(0, line + 1))
        queued.push_back(clock::now());
    }
    QCOMPARE(queued.size(), std::size_t{200});
    const clock::time_point signalled = clock::now();
    ::kill(static_cast<pid_t>(child.processId()), terminate ? SIGTERM : SIGKILL);
    QVERIFY(child.waitForFinished());
    pending += child.readAllStandardOutput();
    for (qsizetype line; (line = pending.indexOf('\n')) >= 0; pending.remove(0, line + 1))
      queued.push_back(clock::now());

    if (!terminate) {  // the next start marks the run
      writer next(path_, 365, quick_timing());
      QVERIFY(next.close());
    }
    reader history(path_);
    const probe_record_list stored = history.probes(1);
    const auto script = testing::scripted_probes(base_utc, 100000);
    std::size_t older = 0;
    while (older < queued.size() && queued[older] < signalled - std::chrono::seconds(2)) ++older;
    QVERIFY(older > 50);
    QVERIFY(stored.size() >= (terminate ? queued.size() : older));
    compare_records(stored, {script.begin(), script.begin() + stored.size()});
    const run_summary run = history.runs().at(0);
    QCOMPARE(run.end_kind, terminate ? run_end_kind::session_end : run_end_kind::abnormal);
    QVERIFY(run.figures ==
            testing::brute_force_figures({script.begin(), script.begin() + stored.size()},
                                         run.ended.utc_seconds));
    if (!terminate) {
      QVERIFY(run.ended == stored.at(stored.size() - 1).time);
      QCOMPARE(rows(path_, "SELECT end_kind, ended FROM run_list"),
               QStringList("未正常结束|" + QString::fromStdString(stamp_text(run.ended))));
    }
    QCOMPARE(QString::fromStdString(sqlite::connection(path_, sqlite::connection::mode::read_only)
                                        .text("PRAGMA integrity_check")),
             QString("ok"));
  }

  // A sleep or a pause ends a row of lost probes where it began, in the list's figures as in the
  // report's, for a run that wrote its end and for one recounted after a crash. The script is
  // the gateway's, one probe a second: '.' answered, 'x' lost, 'S' an hour asleep, 'Z' asleep
  // until the run ends an hour later, 'P' ten minutes paused; the external host always answers.
  void lost_rows_end_where_monitoring_stops_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("outages");
    QTest::addColumn<qint64>("longest");  // of the run that wrote its end
    QTest::newRow("one lost, sleep, two lost") << ".xSxx." << 0 << qint64(0);
    QTest::newRow("two lost, pause, two lost") << ".xxPxx." << 0 << qint64(0);
    QTest::newRow("three lost, sleep") << ".xxxS." << 1 << qint64(3);
    QTest::newRow("three lost, pause") << "xxxP." << 1 << qint64(3);
    QTest::newRow("three on each side of a sleep") << "xxxSxxxx." << 2 << qint64(4);
    QTest::newRow("three lost, asleep to the end") << ".xxxZ" << 1 << qint64(3);
    QTest::newRow("sleep and pause in one gap") << "xxSPx." << 0 << qint64(0);
    QTest::newRow("no stretch: five in a row") << ".xxxxx." << 1 << qint64(5);
  }
  void lost_rows_end_where_monitoring_stops() {
    QFETCH(QString, script);
    QFETCH(int, outages);
    QFETCH(qint64, longest);
    {
      writer history(path_, 0, quick_timing());
      play_lost_rows(history, script, run_end_kind::stopped);
      play_lost_rows(history, script, run_end_kind::running);  // never writes its end
      QVERIFY(history.close());
    }
    writer next(path_, 0, quick_timing());  // marks the second run 未正常结束, counted again
    QVERIFY(next.close());
    reader history(path_);
    const std::vector<run_summary> runs = history.runs();
    QCOMPARE(runs.size(), std::size_t{2});
    QCOMPARE(runs[0].end_kind, run_end_kind::abnormal);
    QCOMPARE(runs[1].figures.longest_outage_s, std::int64_t{longest});
    for (const run_summary& run : runs) {
      QCOMPARE(run.figures.outages, std::int64_t{outages});
      const report_figures report =
          compute_report_figures(report_of_runs(history, {run.id}, run.ended));
      QCOMPARE(report.rows.size(), std::size_t{2});
      run_figures reported;
      for (const channel_figures& row : report.rows) {
        reported.probes[row.channel] = row.probes;
        reported.lost[row.channel] = row.lost;
        reported.outages += static_cast<std::int64_t>(row.outages.size());
        for (const report_outage& outage : row.outages)
          reported.longest_outage_s = std::max(reported.longest_outage_s, outage.seconds());
      }
      // The report's span of a run recounted after a crash ends a second after its last probe,
      // where the list ends it, so a row still open then is a second longer there.
      if (run.end_kind == run_end_kind::abnormal)
        reported.longest_outage_s = run.figures.longest_outage_s;
      QCOMPARE(run.figures, reported);
    }
  }

  // Two copies write at once; neither loses a row, and a third starting meanwhile leaves both
  // live runs alone.
  void two_copies_at_once() {
    const auto first_probes = testing::scripted_probes(base_utc, 3000);
    const auto second_probes = testing::scripted_probes(base_utc + 7, 2500);
    writer first(path_, 365, quick_timing());
    writer second(path_, 365, quick_timing());
    first.run_started({base_utc, 0}, "127.0.0.1", "127.0.0.2", {}, false);
    second.run_started({base_utc + 7, 0}, "127.0.0.3", "127.0.0.4", {}, false);
    for (std::size_t i = 0; i < first_probes.size(); ++i) {
      const scripted_probe& p = first_probes[i];
      first.probe(p.channel, p.time, p.result);
      if (i < second_probes.size())
        second.probe(second_probes[i].channel, second_probes[i].time, second_probes[i].result);
      if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    QTRY_VERIFY_WITH_TIMEOUT(first.live_run_id() != 0 && second.live_run_id() != 0, 30000);
    {
      writer third(path_, 365, quick_timing());
      QVERIFY(third.close());
    }
    for (const run_summary& run : reader(path_).runs())
      QCOMPARE(run.end_kind, run_end_kind::running);
    const std::int64_t first_id = first.live_run_id();
    const std::int64_t second_id = second.live_run_id();
    QVERIFY(first_id != second_id);
    first.run_ended({base_utc + 9000, 0}, run_end_kind::stopped);
    second.run_ended({base_utc + 9000, 0}, run_end_kind::quit);
    QVERIFY(first.close());
    QVERIFY(second.close());
    reader history(path_);
    compare_records(history.probes(first_id), first_probes);
    compare_records(history.probes(second_id), second_probes);
  }

  // Runs that ended more than history_days ago go, in steps; newer runs, and a live run however
  // old, stay; 0 keeps everything.
  void retention_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<QList<bool>>("kept");  // the old run, the recent run
    QTest::newRow("30 days") << 30 << QList<bool>{false, true};
    QTest::newRow("1 day") << 1 << QList<bool>{false, false};
    QTest::newRow("0 keeps all") << 0 << QList<bool>{true, true};
  }
  void retention() {
    QFETCH(int, days);
    QFETCH(QList<bool>, kept);
    const std::int64_t now = time_now().utc_seconds;
    const std::int64_t day = 86400;
    const std::int64_t old_start = now - 400 * day;
    const std::int64_t recent_start = now - 10 * day;
    {
      writer setup(path_, 0, quick_timing());
      for (const std::int64_t start : {old_start, recent_start}) {
        setup.run_started({start, 0}, "127.0.0.1", "127.0.0.2", {}, false);
        feed(setup, testing::scripted_probes(start, 1000));
        setup.episode_recorded(0, episode_kind::timeout, {start, 0}, 1000);
        setup.run_ended({start + 600, 0}, run_end_kind::stopped);
      }
      QVERIFY(setup.close());
    }
    writer live(path_, 0, quick_timing());  // a live run that started long ago
    live.run_started({old_start - day, 0}, "127.0.0.1", "127.0.0.2", {}, false);
    feed(live, testing::scripted_probes(old_start - day, 10));
    QTRY_VERIFY_WITH_TIMEOUT(live.live_run_id() != 0, 30000);

    writer pruning(path_, days, quick_timing());
    const int expected_runs = 1 + kept[0] + kept[1];
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(reader(path_).runs().size()), expected_runs, 30000);
    QVERIFY(pruning.close());
    const auto count = [&](const std::string& sql) {
      return sqlite::connection(path_, sqlite::connection::mode::read_only).integer(sql);
    };
    QCOMPARE(count("SELECT count(*) FROM probe WHERE id >> 32 = 1"), kept[0] ? 1000 : 0);
    QCOMPARE(count("SELECT count(*) FROM probe WHERE id >> 32 = 2"), kept[1] ? 1000 : 0);
    QCOMPARE(count("SELECT count(*) FROM episode"), std::int64_t{kept[0] + kept[1]});
    QCOMPARE(count("SELECT count(*) FROM probe WHERE id >> 32 = 3"), 10);
    QVERIFY(!reader(path_).delete_run(3));  // never a live run
    live.run_ended({now, 0}, run_end_kind::stopped);
    QVERIFY(live.close());
    QVERIFY(reader(path_).delete_run(3));
    QCOMPARE(count("SELECT count(*) FROM probe WHERE id >> 32 = 3"), 0);
  }

  // A file the writer cannot use: the run goes on in memory, the user is told once; only a
  // damaged file of ours that nobody else has open is put aside, and then everything in memory
  // lands in a new file.
  void unusable_file_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a database") << "garbage" << true << "历史记录文件已损坏，已改名保留";
    QTest::newRow("damaged history") << "damaged" << true << "历史记录文件已损坏，已改名保留";
    QTest::newRow("damaged, open elsewhere")
        << "damaged_open" << false << "历史记录文件已损坏，历史记录暂未保存";
    QTest::newRow("another program's") << "foreign" << false << "历史记录文件属于其他程序";
    QTest::newRow("another program's, no id")
        << "foreign_no_id" << false << "历史记录文件属于其他程序";
    QTest::newRow("newer version") << "newer" << false << "历史记录文件来自更新的版本";
  }
  void unusable_file() {
    QFETCH(QString, kind);
    QFETCH(bool, renamed);
    QFETCH(QString, message);
    make_unusable_file(kind);
    const std::string before = file_bytes(path_);
    std::unique_ptr<run_locks> elsewhere;
    if (kind == "damaged_open") elsewhere = std::make_unique<run_locks>(path_, true);

    writer history(path_, 365, quick_timing());
    history.run_started({base_utc, 0}, "127.0.0.1", "127.0.0.2", {}, false);
    const auto probes = testing::scripted_probes(base_utc, 50);
    feed(history, probes);
    QTRY_VERIFY_WITH_TIMEOUT(!history.problem().empty() || history.live_run_id() != 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(history.live_run_id() != 0, renamed, 30000);
    // A listener that comes after the problem hears of it at once.
    std::atomic<int> told{0};
    history.set_report_listener([&told] { ++told; });
    QCOMPARE(told.load(), 1);
    const auto reports = history.take_new_reports();
    QCOMPARE(reports.size(), std::size_t{1});
    QVERIFY2(QString::fromStdString(reports[0]).startsWith(message), reports[0].c_str());
    history.run_ended({base_utc + 100, 0}, run_end_kind::stopped);
    QVERIFY(history.close());
    QVERIFY(history.take_new_reports().empty());  // once per cause
    QCOMPARE(told.load(), 1);

    const auto folder = std::filesystem::path(path_).parent_path();
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().starts_with("history.sqlite.damaged-") &&
          !entry.path().string().ends_with("-wal") && !entry.path().string().ends_with("-shm"))
        aside.push_back(entry.path().string());
    if (renamed) {
      QCOMPARE(aside.size(), std::size_t{1});
      QVERIFY(file_bytes(aside[0]) == before);
      compare_records(reader(path_).probes(1), probes);
    } else {
      QVERIFY(aside.empty());
      QVERIFY(file_bytes(path_) == before);
    }
  }

  // Another program holds the file locked past the busy timeout: told once, retried, and what
  // was kept in memory meanwhile is written once the lock goes.
  void locked_file_is_retried() {
    {
      writer setup(path_, 365, quick_timing());
      QVERIFY(setup.close());
    }
    auto blocker =
        std::make_unique<sqlite::connection>(path_, sqlite::connection::mode::read_write);
    blocker->execute("BEGIN EXCLUSIVE");
    writer history(path_, 365, quick_timing());
    history.run_started({base_utc, 0}, "127.0.0.1", "127.0.0.2", {}, false);
    const auto probes = testing::scripted_probes(base_utc, 300);
    feed(history, probes);
    QTRY_VERIFY_WITH_TIMEOUT(!history.problem().empty(), 30000);
    QVERIFY(QString::fromStdString(history.problem()).startsWith("历史记录文件被其他程序锁定"));
    blocker.reset();
    QTRY_VERIFY_WITH_TIMEOUT(history.live_run_id() != 0, 30000);
    QVERIFY(history.problem().empty());
    history.run_ended({base_utc + 400, 0}, run_end_kind::stopped);
    QVERIFY(history.close());
    compare_records(reader(path_).probes(1), probes);
  }

private:
  void make_unusable_file(const QString& kind) {
    if (kind == "garbage") {
      put_file(path_, std::string(5000, 'x') + "not a database");
      return;
    }
    if (kind.startsWith("foreign")) {
      sqlite::connection db(path_, sqlite::connection::mode::read_write_create);
      if (kind == "foreign") db.execute("PRAGMA application_id=1234");
      db.execute("CREATE TABLE t(x); INSERT INTO t VALUES(1)");
      return;
    }
    {
      writer setup(path_, 365, quick_timing());
      setup.run_started({base_utc - 1000, 0}, "127.0.0.1", "127.0.0.2", {}, false);
      feed(setup, testing::scripted_probes(base_utc - 1000, 200));
      setup.run_ended({base_utc - 500, 0}, run_end_kind::stopped);
      QVERIFY(setup.close());
    }
    if (kind == "newer") {
      sqlite::connection(path_, sqlite::connection::mode::read_write)
          .execute("PRAGMA user_version=99");
      return;
    }
    // The schema page overwritten past the file header, which keeps our application id.
    std::string bytes = file_bytes(path_);
    for (std::size_t i = 100; i < 1024 && i < bytes.size(); ++i)
      bytes[i] = static_cast<char>(i * 37);
    put_file(path_, bytes);
  }
};

// The child of copy_killed_or_terminated: writes a run, a probe each 20 ms, saying each one on
// its standard output; on SIGTERM it ends the run as the program does and exits.
namespace {
volatile std::sig_atomic_t terminated = 0;

int write_run(const std::string& path) {
  std::signal(SIGTERM, [](int) { terminated = 1; });
  writer history(path, 365);
  history.run_started({base_utc, 0}, "127.0.0.1", "127.0.0.2", {}, false);
  const auto probes = testing::scripted_probes(base_utc, 100000);
  for (const scripted_probe& p : probes) {
    if (terminated) break;
    history.probe(p.channel, p.time, p.result);
    std::cout << '.' << std::endl;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  history.run_ended({base_utc + 100000, 0}, run_end_kind::session_end);
  return history.close() ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-run") return write_run(argv[2]);
  QCoreApplication app(argc, argv);
  test_history_store test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_history_store.moc"
