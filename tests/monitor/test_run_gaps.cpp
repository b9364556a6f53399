// The run model over stretches it did not watch (a sleep, a pause of the program) and changes of
// network: the lines in both logs, the events its observers get, and open episodes that neither
// grow by such a stretch nor run across a sleep. Clocks are scripted.
#include "monitor/run_session.h"
#include "noted_lines.h"

#include <QStringList>
#include <QTest>

using namespace quorvel;

namespace {

constexpr std::int64_t ms = 1'000'000;         // in nanoseconds
constexpr std::int64_t units_per_ms = 10'000;  // of the uptime clock

class manual_clock final : public episode_clock {
public:
  std::int64_t uptime_ms = 0;
  time_value wall_time_now() override { return {1796983200, 0}; }  // 2026-12-11 10:00:00 UTC
  std::int64_t uptime_now() override { return uptime_ms * units_per_ms; }
};

// A run of both channels with the timeout boxes ticked (no ignored results), watched.
struct watched_run : run_observer {
  manual_clock clock;
  run_session session;
  QStringList events;   // kind and detail
  QStringList records;  // channel and duration

  watched_run() {
    session.set_episode_clock(clock);
    session.add_observer(*this);
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel)
      session.set_record_options(channel, episode_kind::timeout, {true, 500, 0});
    session.start("127.0.0.5", "127.0.0.6");
  }

  void run_event_noted(const run_event& event) override {
    events << QString("%1 %2").arg(int(event.kind)).arg(QString::fromStdString(event.detail));
  }
  void episode_recorded(std::size_t channel, episode_kind, const episode_record& record) override {
    records << QString("%1:%2").arg(channel).arg(record.duration_ms);
  }

  void tick(std::size_t channel, std::int32_t result, std::int32_t took_ms = 20) {
    session.begin_tick(channel);
    session.finish_tick(channel, {result, took_ms});
  }

  QStringList noted_lines(std::size_t channel) const {
    return testing::noted_lines(session.log(channel));
  }
};

const tick_clocks due{100'000 * ms, 200'000 * ms};

tick_clocks late(std::int64_t running_ms, std::int64_t asleep_ms) {
  return {due.monotonic_ns + running_ms * ms, due.boottime_ns + (running_ms + asleep_ms) * ms};
}

}  // namespace

class test_run_gaps : public QObject {
  Q_OBJECT

private slots:
  // A timeout episode opened 7 s before the gap, its opening probe waited out 5 s.
  void gap_in_an_open_episode_data() {
    QTest::addColumn<qint64>("running_ms");
    QTest::addColumn<qint64>("asleep_ms");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("records");
    // Ended by a good result 1 s after the tick that was due: 8 s in all, less the good probe's
    // second and time, plus the opening probe's 5 s.
    QTest::newRow("on time") << qint64{1500} << qint64{0} << QStringList{} << QStringList{}
                             << QStringList{"0:13480"};
    QTest::newRow("stopped 30 s: the episode does not grow")
        << qint64{30'000} << qint64{0} << QStringList{"程序暂停 30 秒，期间未监测。"}
        << QStringList{"2 30"} << QStringList{"0:11980"};
    QTest::newRow("slept a minute: the episode ends when the sleep began")
        << qint64{100} << qint64{60'000} << QStringList{"系统休眠。", "系统已唤醒。"}
        << QStringList{"0 ", "1 "} << QStringList{"0:12000"};
  }

  void gap_in_an_open_episode() {
    QFETCH(qint64, running_ms);
    QFETCH(qint64, asleep_ms);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, events);
    QFETCH(QStringList, records);
    watched_run run;
    run.tick(0, -1, 5000);
    run.clock.uptime_ms = 6000;
    run.tick(0, -1, 5000);
    run.clock.uptime_ms = 7000 + running_ms + asleep_ms;
    QCOMPARE(run.session.check_gap(due, late(running_ms, asleep_ms)), !lines.isEmpty());
    run.clock.uptime_ms += 1000;
    run.tick(0, 20);
    QCOMPARE(run.noted_lines(0), lines);
    QCOMPARE(run.noted_lines(1), lines);
    QCOMPARE(run.events, events);
    QCOMPARE(run.records, records);
  }

  // Both channels come upon the same stretch; it is told once. A later one is told again.
  void one_stretch_told_once() {
    watched_run run;
    QVERIFY(run.session.check_gap(due, late(10'000, 0)));
    const tick_clocks other_due = late(400, 0);  // the other channel's tick fell inside it
    QVERIFY(run.session.check_gap(other_due, late(10'050, 0)));
    QCOMPARE(run.events, QStringList{"2 10"});
    const tick_clocks next_due = late(11'000, 0);
    QVERIFY(run.session.check_gap(next_due, late(16'000, 0)));
    QCOMPARE(run.events, (QStringList{"2 10", "2 5"}));
    QCOMPARE(run.noted_lines(1),
             (QStringList{"程序暂停 10 秒，期间未监测。", "程序暂停 5 秒，期间未监测。"}));
  }

  // logind's sleep: open episodes of both channels end at once, with both lines around it.
  void sleep_and_wake_announced() {
    watched_run run;
    run.tick(0, -1, 5000);
    run.tick(1, -1, 300);
    run.clock.uptime_ms = 2000;
    run.session.sleep_begins();
    QCOMPARE(run.records, (QStringList{"0:7000", "1:2300"}));
    run.clock.uptime_ms = 3'600'000;
    run.session.woke_up();
    run.tick(0, 20);
    run.tick(1, 20);
    QCOMPARE(run.records.size(), 2);  // nothing was left open to end after the wake
    QCOMPARE(run.noted_lines(0), (QStringList{"系统休眠。", "系统已唤醒。"}));
    QCOMPARE(run.noted_lines(1), (QStringList{"系统休眠。", "系统已唤醒。"}));
    QCOMPARE(run.events, (QStringList{"0 ", "1 "}));
  }

  void network_changes_in_both_logs() {
    watched_run run;
    run.session.note_network_change(run_event_kind::gateway_change, "192.0.2.2");
    run.session.note_network_change(run_event_kind::route_change, "tun0");
    const QStringList lines{"默认网关已变为 192.0.2.2。", "外网路由已变化（经 tun0）。"};
    QCOMPARE(run.noted_lines(0), lines);
    QCOMPARE(run.noted_lines(1), lines);
    QCOMPARE(run.events, (QStringList{"4 192.0.2.2", "5 tun0"}));
  }

  // A dropped tick shows nothing; after a stop it winds the channel down like a finished one.
  void dropped_ticks() {
    watched_run run;
    run.tick(0, 20);
    run.session.begin_tick(0);
    QVERIFY(run.session.drop_tick(0));
    QCOMPARE(run.session.probe_records().size(), std::size_t{1});
    QCOMPARE(run.session.log(0).line_count(), std::size_t{2});
    run.session.stop();
    run.session.begin_tick(0);
    QVERIFY(!run.session.drop_tick(0));
    QCOMPARE(QString::fromStdString(run.session.log(0).line(2)), QStringLiteral("停止网络测试。"));
    QCOMPARE(run.session.probe_records().size(), std::size_t{1});
  }

  // Once both channels wound down there is no run to note anything in.
  void nothing_outside_a_run() {
    watched_run run;
    run.session.stop();
    run.tick(0, 20);
    run.tick(1, 20);
    QVERIFY(!run.session.in_run());
    run.session.sleep_begins();
    run.session.woke_up();
    run.session.check_gap(due, late(30'000, 0));
    run.session.note_network_change(run_event_kind::gateway_change, "192.0.2.2");
    QCOMPARE(run.events, QStringList{});
    QCOMPARE(run.noted_lines(0), QStringList{"停止网络测试。"});
  }
};

QTEST_GUILESS_MAIN(test_run_gaps)
#include "test_run_gaps.moc"
