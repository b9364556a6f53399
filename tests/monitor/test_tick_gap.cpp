// Late ticks told apart by scripted readings of CLOCK_MONOTONIC and CLOCK_BOOTTIME, and the log
// lines of the events they make.
#include "monitor/run_event_lines.h"
#include "monitor/tick_gap.h"

#include <QString>
#include <QStringList>
#include <QTest>

using namespace quorvel;

Q_DECLARE_METATYPE(quorvel::tick_clocks)
Q_DECLARE_METATYPE(quorvel::tick_gap_kind)
Q_DECLARE_METATYPE(quorvel::tick_gap)

namespace {

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t s = 1000 * ms;

// Days after boot, with the boot clock ahead by earlier sleeps, as on a laptop in use.
constexpr tick_clocks due{3 * 86'400 * s + 123 * ms, 5 * 86'400 * s + 456 * ms};

tick_clocks late_by(std::int64_t running_ns, std::int64_t asleep_ns) {
  return {due.monotonic_ns + running_ns, due.boottime_ns + running_ns + asleep_ns};
}

// 2026-12-11 10:00:40 in UTC+8.
constexpr time_value found_at{1'796'983'240 - 8 * 3600, 8 * 3600};

QStringList lines_of(const std::vector<run_event>& events) {
  QStringList lines;
  for (const run_event& event : events) lines << QString::fromStdString(event_log_line(event));
  return lines;
}

}  // namespace

class test_tick_gap : public QObject {
  Q_OBJECT

private slots:
  void classify_data() {
    QTest::addColumn<tick_clocks>("ran");
    QTest::addColumn<tick_gap_kind>("kind");
    QTest::addColumn<qint64>("seconds");
    using enum tick_gap_kind;
    QTest::newRow("exactly when due") << due << on_time << qint64{0};
    QTest::newRow("early") << late_by(-300 * ms, 0) << on_time << qint64{0};
    QTest::newRow("late by 1.9 s on a busy machine")
        << late_by(1900 * ms, 0) << on_time << qint64{0};
    QTest::newRow("late by exactly the threshold") << late_by(2 * s, 0) << on_time << qint64{0};
    QTest::newRow("stopped just over the threshold")
        << late_by(2 * s + 1, 0) << paused << qint64{2};
    QTest::newRow("stopped 30.7 s") << late_by(30'700 * ms, 0) << paused << qint64{30};
    QTest::newRow("slept a minute") << late_by(100 * ms, 60 * s) << slept << qint64{60};
    QTest::newRow("slept a night") << late_by(40 * ms, 9 * 3600 * s) << slept << qint64{9 * 3600};
    QTest::newRow("stopped, then slept") << late_by(5 * s, 60 * s) << slept << qint64{65};
    QTest::newRow("a sleep shorter than the threshold")
        << late_by(0, 1500 * ms) << on_time << qint64{0};
    QTest::newRow("boot clock ahead by exactly the threshold, stopped 3 s")
        << late_by(3 * s, 2 * s) << paused << qint64{5};
    QTest::newRow("boot clock ahead just over the threshold")
        << late_by(0, 2 * s + 1) << slept << qint64{2};
  }

  void classify() {
    QFETCH(tick_clocks, ran);
    QFETCH(tick_gap_kind, kind);
    QFETCH(qint64, seconds);
    const tick_gap gap = classify_tick_gap(due, ran);
    QCOMPARE(gap.kind, kind);
    QCOMPARE(gap.seconds, seconds);
  }

  // The due moment of the next tick moves both clocks alike, so a tick on time stays on time.
  void due_moment_of_the_next_tick() {
    const tick_clocks next = advanced_by(due, 1000 * ms);
    QCOMPARE(next.monotonic_ns - due.monotonic_ns, 1000 * ms);
    QCOMPARE(next.boottime_ns - due.boottime_ns, 1000 * ms);
    QCOMPARE(classify_tick_gap(next, advanced_by(next, 0)).kind, tick_gap_kind::on_time);
  }

  // Real clocks read twice in a row: the boot clock never runs behind, and no gap shows.
  void real_clocks_read_in_a_row() {
    const tick_clocks first = read_tick_clocks();
    const tick_clocks second = read_tick_clocks();
    QVERIFY(first.monotonic_ns > 0);
    QVERIFY(first.boottime_ns >= first.monotonic_ns);
    QVERIFY(second.monotonic_ns >= first.monotonic_ns);
    QCOMPARE(classify_tick_gap(first, second).kind, tick_gap_kind::on_time);
  }

  void event_lines_data() {
    QTest::addColumn<tick_gap>("gap");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("on time") << tick_gap{} << QStringList{};
    QTest::newRow("paused 30 s") << tick_gap{tick_gap_kind::paused, 30}
                                 << QStringList{
                                        "2026-12-11 10:00:40    程序暂停 30 秒，期间未监测。"};
    QTest::newRow("slept across the hour")
        << tick_gap{tick_gap_kind::slept, 3600 + 45}
        << QStringList{"2026-12-11 08:59:55    系统休眠。", "2026-12-11 10:00:40    系统已唤醒。"};
  }

  void event_lines() {
    QFETCH(tick_gap, gap);
    QFETCH(QStringList, lines);
    QCOMPARE(lines_of(gap_events(gap, found_at)), lines);
  }

  void network_event_texts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    QTest::newRow("default gateway") << int(run_event_kind::gateway_change) << "192.0.2.2"
                                     << "默认网关已变为 192.0.2.2。";
    QTest::newRow("route to the external host") << int(run_event_kind::route_change) << "tun0"
                                                << "外网路由已变化（经 tun0）。";
    QTest::newRow("a start at login has no line") << int(run_event_kind::login_start) << ""
                                                  << "";
  }

  void network_event_texts() {
    QFETCH(int, kind);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    const run_event event{found_at, static_cast<run_event_kind>(kind), detail.toStdString()};
    QCOMPARE(QString::fromStdString(event_text(event)), text);
    QCOMPARE(QString::fromStdString(event_log_line(event)),
             text.isEmpty() ? QString() : "2026-12-11 10:00:40    " + text);
  }
};

QTEST_GUILESS_MAIN(test_tick_gap)
#include "test_tick_gap.moc"
