// A report's input read from a scripted history: the runs chosen by id or by a span, with their
// probes, events and option changes; the live run taking the place of its stored part; the zone.
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include "history/history_writer.h"
#include "history/report_source.h"
#include "history_script.h"

using namespace quorvel;
using namespace quorvel::history;

namespace {

// Every time in the script is counted in seconds from this UTC value.
constexpr std::int64_t base_utc = 1'780'000'000;
// The offset is eight hours, or 28800 seconds. Every time_value made by at carries it, so the
// from, to and made checks need both fields to match.
constexpr std::int32_t offset = 8 * 3600;
// Three runs: stopped (300 probes, a sleep, an option change), ended abnormally (40 probes, the
// last at +1019), stopped (10 probes).
constexpr std::int64_t first_start = base_utc, first_end = base_utc + 200;
// No end is ever written for the second run. The span tests therefore use second_last_probe as the
// last second that still falls inside it.
constexpr std::int64_t second_start = base_utc + 1000, second_last_probe = base_utc + 1019;
constexpr std::int64_t third_start = base_utc + 2000, third_end = base_utc + 2010;

time_value at(std::int64_t utc) { return {utc, offset}; }

// The ids keep the order of input.runs, so each comparison checks the order as well as which runs
// were chosen.
std::vector<std::int64_t> ids_of(const report_input& input) {
  std::vector<std::int64_t> ids;
  for (const report_run& run : input.runs) ids.push_back(run.id);
  return ids;
}

}  // namespace

class test_report_source : public QObject {
  Q_OBJECT

  QTemporaryDir folder_;
  std::string path_;
  // initTestCase inserts each id from runs() at the front, so ids_ holds them in the reverse of
  // the order that runs() lists them.
  std::vector<std::int64_t> ids_;  // in order of their start

  // Writes count scripted probes, starting at start.
  void feed(writer& history, std::int64_t start, int count) {
    for (const auto& p : testing::scripted_probes(start, count))
      history.probe(p.channel, p.time, p.result);
  }

private slots:
  // Builds the one database that every test reads. The first run gets probes, a sleep and wake
  // pair, and an option change. The second is left without its end. A fresh writer on the same
  // file then adds the third run.
  void initTestCase() {
    path_ = folder_.filePath("history.sqlite").toStdString();
    writer history(path_, 0);
    record_options changed{};
    // The threshold of 120 set here is read back in runs_chosen_by_id as
    // option_changes[1].options[1][0].threshold_ms.
    changed[1][0] = {true, 120, 0};
    history.run_started(at(first_start), "127.0.0.1", "127.0.0.2", {}, false);
    feed(history, first_start, 300);
    history.event({at(first_start + 50), run_event_kind::sleep, ""});
    history.event({at(first_start + 90), run_event_kind::wake, ""});
    history.options_changed(at(first_start + 100), changed);
    history.run_ended(at(first_end), run_end_kind::stopped);
    history.run_started(at(second_start), "127.0.0.3", "127.0.0.4", {}, false);
    feed(history, second_start, 40);
    QVERIFY(history.close());  // the second run never writes its end
    // The first writer is closed before this one opens the same file. The third run is appended
    // after the unfinished second one.
    writer again(path_, 0);
    again.run_started(at(third_start), "127.0.0.5", "127.0.0.6", {}, false);
    feed(again, third_start, 10);
    again.run_ended(at(third_end), run_end_kind::stopped);
    QVERIFY(again.close());
    reader stored(path_);
    for (const run_summary& run : stored.runs()) ids_.insert(ids_.begin(), run.id);
    QCOMPARE(ids_.size(), std::size_t{3});
  }

  void runs_chosen_by_id() {
    reader stored(path_);
    const time_value made = at(third_end + 500);
    // The ids are passed out of order, along with 999, which is not stored. The result holds only
    // the stored runs, in start order.
    const report_input input = report_of_runs(stored, {ids_[2], ids_[0], 999}, made);
    QCOMPARE(ids_of(input), (std::vector<std::int64_t>{ids_[0], ids_[2]}));
    // The input spans the chosen runs, from the first run's start to the third run's end. It is
    // not the span of ids_[0] to ids_[2] as passed.
    QCOMPARE(input.from, at(first_start));
    QCOMPARE(input.to, at(third_end));
    QCOMPARE(input.made, made);
    const report_run& first = input.runs[0];
    QCOMPARE(first.probes.size(), std::size_t{300});
    QCOMPARE(first.hosts[0], std::string("127.0.0.1"));
    QCOMPARE(first.hosts[1], std::string("127.0.0.2"));
    QCOMPARE(first.end, at(first_end));
    QCOMPARE(first.end_kind, run_end_kind::stopped);
    QCOMPARE(first.events.size(), std::size_t{2});
    QCOMPARE(first.events[1].kind, run_event_kind::wake);
    QCOMPARE(first.option_changes.size(), std::size_t{2});  // the start's options, then the change
    QCOMPARE(first.option_changes[1].time, at(first_start + 100));
    QCOMPARE(first.option_changes[1].options[1][0].threshold_ms, 120);
    // 310 is the 300 probes of the first run plus the 10 of the third.
    QCOMPARE(compute_report_figures(input).probes, std::int64_t{310});
  }

  // Each row gives a span in UTC seconds and the indexes of the runs expected for it.
  void runs_overlapping_a_span_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QList<int>>("runs");  // indexes into ids_
    QTest::newRow("all") << qint64(first_start - 3600) << qint64(third_end + 3600)
                         << QList<int>{0, 1, 2};
    // The span touches the first run's end and the second run's start, yet picks neither. A run
    // meeting a bound only at that instant is left out.
    QTest::newRow("between") << qint64(first_end) << qint64(second_start) << QList<int>{};
    QTest::newRow("last second of the first")
        << qint64(first_end - 1) << qint64(first_end) << QList<int>{0};
    // third_start is the upper bound here, and the third run is not picked, which matches the
    // "between" row.
    QTest::newRow("last probe of the abnormal one")
        << qint64(second_last_probe) << qint64(third_start) << QList<int>{1};
    // One second past the last probe drops the abnormal run, and one second past third_start picks
    // the third.
    QTest::newRow("first second of the third")
        << qint64(second_last_probe + 1) << qint64(third_start + 1) << QList<int>{2};
  }
  void runs_overlapping_a_span() {
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QList<int>, runs);
    reader stored(path_);
    // input.from and input.to echo the span's bounds, not the bounds of the runs it picks.
    const report_input input = report_of_span(stored, at(from), at(to), at(third_end + 500));
    std::vector<std::int64_t> expected;
    for (int index : runs) expected.push_back(ids_[static_cast<std::size_t>(index)]);
    QCOMPARE(ids_of(input), expected);
    QCOMPARE(input.from, at(from));
    QCOMPARE(input.to, at(to));
  }

  // The live run's probes come from memory; its stored events stay.
  void live_run_replaces_its_stored_part() {
    reader stored(path_);
    // Only the first stored run is read, so the live run below has a stored part to replace.
    report_input input = report_of_runs(stored, {ids_[0]}, at(first_end));
    report_run live;
    live.id = ids_[0];
    live.start = at(first_start);
    live.end = at(first_end + 60);
    live.end_kind = run_end_kind::running;
    live.hosts = {"127.0.0.1", "127.0.0.2"};
    for (int i = 0; i < 7; ++i) live.probes.add(0, 5, at(first_start + i));
    // The live run takes the stored run's place by id. Its probe count of 7 replaces the stored
    // 300, the stored events stay, and input.to grows to the live end.
    put_live_run(input, std::move(live));
    QCOMPARE(input.runs.size(), std::size_t{1});
    QCOMPARE(input.runs[0].probes.size(), std::size_t{7});
    QCOMPARE(input.runs[0].events.size(), std::size_t{2});
    QCOMPARE(input.to, at(first_end + 60));

    // Id 999 is not stored, so empty starts with no runs. put_live_run adds the run, and from and
    // to then come from its start and end.
    report_input empty = report_of_runs(stored, {999}, at(third_end));
    report_run unstored;
    unstored.id = 999;
    unstored.start = at(third_end + 10);
    unstored.end = at(third_end + 20);
    put_live_run(empty, std::move(unstored));
    QCOMPARE(ids_of(empty), std::vector<std::int64_t>{999});
    QCOMPARE(empty.from, at(third_end + 10));
    QCOMPARE(empty.to, at(third_end + 20));
  }

  void zone_name_from_tz() {
    // TZ is saved and restored afterwards. isNull tells an unset TZ apart from an empty one, so
    // the unset case is restored with qunsetenv.
    const QByteArray saved = qgetenv("TZ");
    // A leading colon is dropped from the zone name, while the Asia/Shanghai case shows a bare
    // name comes back unchanged.
    qputenv("TZ", ":Europe/Berlin");
    QCOMPARE(local_zone_name(), std::string("Europe/Berlin"));
    qputenv("TZ", "Asia/Shanghai");
    QCOMPARE(local_zone_name(), std::string("Asia/Shanghai"));
    if (saved.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", saved);
  }
};

QTEST_APPLESS_MAIN(test_report_source)
#include "test_report_source.moc"
