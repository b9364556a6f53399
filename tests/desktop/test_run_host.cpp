// A whole run through the run host, its model and the real probe cycles (timers and workers) with
// no window and no display: both channels, both episode kinds, alerts, a stop during a probe with
// its final probe, the options given to the host. Every text the model reports is written out
// here as the window would show it.
#include "desktop/probe_cycle.h"
#include "desktop/run_host.h"
#include "system/uptime_clock.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace quorvel;

namespace {

constexpr int ticks_before_stop = 5;
constexpr const char* gateway_address = "127.0.0.9";
constexpr const char* external_address = "127.0.0.8";
// 2026-12-11 09:00:00 UTC: an episode's start is this plus its opening tick of the channel.
constexpr std::int64_t nine_o_clock = 1796979600;

// Hands out one channel's results in order. The probe after `ticks_before_stop` waits until the
// test lets it go, so that the stop falls into a probe under way on both channels.
class scripted_channel {
public:
  explicit scripted_channel(std::vector<std::int32_t> results) : results_(std::move(results)) {}

  channel_probe prober() {
    return [this](const std::string&, int, const probe_cancel& cancel) {
      const int call = calls_++;
      while (call == ticks_before_stop && !released_ && !cancel.cancelled())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return results_.at(static_cast<std::size_t>(call));
    };
  }
  int calls() const { return calls_; }
  void release() { released_ = true; }

private:
  const std::vector<std::int32_t> results_;
  std::atomic<int> calls_ = 0;
  std::atomic<bool> released_ = false;
};

// Notes each step per channel and is the episode clock: one second of wall and uptime per tick of
// the channel whose tick is under way.
class run_recorder : public run_observer, public episode_clock {
public:
  std::array<QStringList, probe_channel_count> calls;
  std::array<int, probe_channel_count> ticks{};
  std::array<std::vector<std::int32_t>, probe_channel_count> probe_ms;
  std::vector<run_end_kind> ends;

  time_value wall_time_now() override { return {nine_o_clock + ticks[current_], 0}; }
  std::int64_t uptime_now() override { return ticks[current_] * 1000 * uptime_units_per_ms; }

  void class_count_changed(std::size_t channel, int latency_class, std::int32_t count) override {
    current_ = channel;
    ++ticks[channel];
    note(channel, QString("class %1 %2").arg(latency_class).arg(count));
  }
  void result_shown(std::size_t channel, std::int32_t result, int level) override {
    note(channel, QString("float %1 %2").arg(result).arg(level));
  }
  void episode_recorded(std::size_t channel, episode_kind kind,
                        const episode_record& record) override {
    note(channel, QString("record %1 %2 %3")
                      .arg(kind == episode_kind::high_ping ? "high_ping" : "timeout")
                      .arg(QString::fromStdString(record.start_text()))
                      .arg(record.duration_ms));
  }
  void summary_changed(std::size_t channel, const std::string& text) override {
    note(channel, "summary " + QString::fromStdString(text));
  }
  void caption_changed(std::size_t channel, const std::string& text) override {
    note(channel, "caption " + QString::fromStdString(text));
  }
  void probe_logged(std::size_t channel, std::int32_t, const time_value&) override {
    note(channel, "line");
  }
  void alert_raised(std::size_t channel, const episode_alert& alert) override {
    note(channel, QString::fromStdString("alert " + alert.summary + "|" + alert.body));
  }
  void tick_finished(std::size_t channel, const tick_outcome& outcome) override {
    probe_ms[channel].push_back(outcome.probe_ms);
  }
  void log_text_appended(std::size_t channel, const std::string& text) override {
    note(channel, "text " + QString::fromStdString(text));
  }
  void channel_winding_down(std::size_t channel) override { note(channel, "close"); }
  void run_ended(const time_value&, run_end_kind how) override { ends.push_back(how); }

private:
  void note(std::size_t channel, const QString& call) { calls[channel] << call; }
  std::size_t current_ = 0;
};

QString summary(int count, const char* lost, const char* fast, const char* middle,
                const char* slowish, const char* slow) {
  return QString("summary 次数: %1, 丢包: %2%, 快: %3%\r\n中: %4%, 缓: %5%, 慢: %6%")
      .arg(count)
      .arg(lost, fast, middle, slowish, slow);
}

QStringList tick(const QString& counter, const QString& shown, const QString& summary_call,
                 const QString& caption, const QStringList& episode_calls = {}) {
  return QStringList{counter, shown} + episode_calls +
         QStringList{summary_call, caption, QStringLiteral("line")};
}

// The gateway's and the external host's scripts behind the one prober a host has.
channel_probe prober_of(scripted_channel& gateway, scripted_channel& external) {
  return [gateway = gateway.prober(), external = external.prober()](
             const std::string& host, int timeout_ms, const probe_cancel& cancel) {
    return (host == gateway_address ? gateway : external)(host, timeout_ms, cancel);
  };
}

echo_availability echo_missing() {
  echo_availability echo;
  echo.reason = "no socket";
  return echo;
}

// The options the run is given: both kinds recorded; high pings above 500 ms at the gateway,
// above 250 ms at the external host.
void give_options(run_host& host) {
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
    const std::int32_t threshold = channel == 0 ? 500 : 250;
    host.session().set_record_options(channel, episode_kind::high_ping, {true, threshold, 0});
    host.session().set_record_options(channel, episode_kind::timeout, {true, 500, 0});
  }
}

}  // namespace

class test_run_host : public QObject {
  Q_OBJECT

private slots:
  void whole_run_of_both_channels();
  void refused_starts_data();
  void refused_starts();
  void abandoning_ends_at_once();
};

void test_run_host::whole_run_of_both_channels() {
  run_recorder recorder;
  scripted_channel gateway({20, 600, 700, 32, 20, 20, 20});
  scripted_channel external({40, -1, -1, -1, 50, 100, 300});
  run_host host({prober_of(gateway, external), {}, {}, {}});
  run_session& session = host.session();
  session.set_episode_clock(recorder);
  session.add_observer(recorder);
  give_options(host);
  QSignalSpy phases(&host, &run_host::phase_changed);
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
    probe_cycle* cycle = &host.cycle(channel);
    // The next tick at once rather than a second later: what a tick does does not depend on it.
    QObject::connect(cycle, &probe_cycle::tick_finished, cycle, [cycle] {
      if (cycle->timer().isActive()) cycle->timer().start(1);
    });
  }

  host.set_targets(std::string(" ") + gateway_address + " ", external_address);
  QVERIFY(host.start());
  QCOMPARE(host.phase(), run_phase::running);
  QCOMPARE(session.target_host(0), std::string(gateway_address));
  QTRY_VERIFY_WITH_TIMEOUT(gateway.calls() == 6 && external.calls() == 6, 10000);
  // Both channels have a probe under way; they are let go inside the stop's wait, which returns
  // once both wound down.
  QTimer::singleShot(0, [&] {
    gateway.release();
    external.release();
  });
  host.stop();
  QCOMPARE(host.phase(), run_phase::idle);
  QCOMPARE(recorder.ends, std::vector<run_end_kind>{run_end_kind::stopped});
  QCOMPARE(phases.count(), 3);
  QCOMPARE(phases.at(1).at(0).value<run_phase>(), run_phase::stopping);
  QTest::qWait(50);  // nothing follows the wind-down

  const QString start = "text 开始进行测试...";
  const QString stop = "text \r\n停止网络测试。";
  const QString gateway_caption = "caption 网关测试结果   平均速度：";
  QStringList gateway_calls{start};
  gateway_calls
      << tick("class 0 1", "float 20 1", summary(1, "0.00", "100.00", "0.00", "0.00", "0.00"),
              gateway_caption + "20ms")
      << tick("class 4 1", "float 600 4", summary(2, "0.00", "50.00", "0.00", "0.00", "50.00"),
              gateway_caption + "310ms")
      << tick("class 5 1", "float 700 4", summary(3, "0.00", "33.33", "0.00", "0.00", "66.67"),
              gateway_caption + "440ms")
      // Opened at tick 2, ended by the good answer of tick 4: 2000 ms less one period and the
      // good answer's 32 ms, plus the opening 600 ms.
      << tick("class 0 2", "float 32 1", summary(4, "0.00", "50.00", "0.00", "0.00", "50.00"),
              gateway_caption + "338ms", {"record high_ping 2026-12-11 09:00:02 1568"})
      << tick("class 0 3", "float 20 1", summary(5, "0.00", "60.00", "0.00", "0.00", "40.00"),
              gateway_caption + "274ms")
      << tick("class 0 4", "float 20 1", summary(6, "0.00", "66.67", "0.00", "0.00", "33.33"),
              gateway_caption + "232ms")
      << tick("class 0 5", "float 20 1", summary(7, "0.00", "71.43", "0.00", "0.00", "28.57"),
              gateway_caption + "202ms")
      << "close" << stop;
  QCOMPARE(recorder.calls[0], gateway_calls);

  // The timeout episode opened at tick 2 ends at tick 5: 3000 ms less one period and the good
  // answer's 50 ms, plus how long its opening probe took (it stands in for the timeout).
  const std::int32_t timeout_ms = 1950 + recorder.probe_ms[1].at(1);
  const QString recovered = QString("alert 外网已恢复|约:%1秒，开始于 2026-12-11 09:00:02")
                                .arg(timeout_ms / 1000.0, 0, 'f', 2);
  const QString external_caption = "caption 外网测试结果   平均速度：";
  QStringList external_calls{start};
  external_calls
      << tick("class 0 1", "float 40 1", summary(1, "0.00", "100.00", "0.00", "0.00", "0.00"),
              external_caption + "40ms")
      << tick("class 7 1", "float -1 0", summary(2, "50.00", "50.00", "0.00", "0.00", "0.00"),
              external_caption + "40ms")
      << tick("class 7 2", "float -1 0", summary(3, "66.67", "33.33", "0.00", "0.00", "0.00"),
              external_caption + "40ms")
      << tick("class 7 3", "float -1 0", summary(4, "75.00", "25.00", "0.00", "0.00", "0.00"),
              external_caption + "40ms")
      << "alert 外网连接中断|开始于 2026-12-11 09:00:02"
      << tick("class 0 2", "float 50 1", summary(5, "60.00", "40.00", "0.00", "0.00", "0.00"),
              external_caption + "42ms",
              {QString("record timeout 2026-12-11 09:00:02 %1").arg(timeout_ms)})
      << recovered
      << tick("class 1 1", "float 100 2", summary(6, "50.00", "33.33", "16.67", "0.00", "0.00"),
              external_caption + "52ms")
      // 300 ms opens a high-ping episode (threshold 250) that the stop leaves unrecorded.
      << tick("class 3 1", "float 300 3", summary(7, "42.86", "28.57", "14.29", "14.29", "0.00"),
              external_caption + "87ms")
      << "close" << stop;
  QCOMPARE(recorder.calls[1], external_calls);
  QCOMPARE(recorder.ends, std::vector<run_end_kind>{run_end_kind::stopped});

  // What stays in the model: both logs as the window shows them, the probes, the record lists.
  const QRegularExpression stamped("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d    (.*)$");
  const QStringList gateway_lines{"响应时间：20ms", "响应时间：600ms", "响应时间：700ms",
                                  "响应时间：32ms", "响应时间：20ms",  "响应时间：20ms",
                                  "响应时间：20ms"};
  const QStringList external_lines{"响应时间：40ms", "超时或出现故障", "超时或出现故障",
                                   "超时或出现故障", "响应时间：50ms", "响应时间：100ms",
                                   "响应时间：300ms"};
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
    const probe_log& log = session.log(channel);
    const QStringList& expected = channel == 0 ? gateway_lines : external_lines;
    QCOMPARE(log.line_count(), std::size_t{9});  // start, seven probes, stop
    QCOMPARE(QString::fromStdString(log.line(0)), QStringLiteral("开始进行测试..."));
    for (int i = 0; i < expected.size(); ++i) {
      const auto match = stamped.match(QString::fromStdString(log.line(std::size_t(i) + 1)));
      QVERIFY(match.hasMatch());
      QCOMPARE(match.captured(1), expected[i]);
    }
    QCOMPARE(QString::fromStdString(log.line(8)), QStringLiteral("停止网络测试。"));
    QCOMPARE(session.probe_records().count(channel), std::size_t{7});
  }
  const auto lists = session.record_lists();
  QCOMPARE(lists[record_list_index(0, episode_kind::high_ping)]->size(), std::size_t{1});
  QCOMPARE(lists[record_list_index(0, episode_kind::timeout)]->size(), std::size_t{0});
  QCOMPARE(lists[record_list_index(1, episode_kind::high_ping)]->size(), std::size_t{0});
  QCOMPARE(lists[record_list_index(1, episode_kind::timeout)]->size(), std::size_t{1});
  QVERIFY(!session.running());
}

void test_run_host::refused_starts_data() {
  QTest::addColumn<bool>("echo_there");
  QTest::addColumn<QString>("gateway");
  QTest::addColumn<int>("reason");
  QTest::addColumn<bool>("last_run_cleared");
  QTest::newRow("no echo facility") << false << "127.0.0.9" << 0 << false;
  QTest::newRow("blank gateway") << true << "  " << 1 << true;
}

// A refused start begins no run; only the echo check comes before the last run's figures go.
void test_run_host::refused_starts() {
  QFETCH(bool, echo_there);
  QFETCH(QString, gateway);
  QFETCH(int, reason);
  QFETCH(bool, last_run_cleared);
  scripted_channel gateway_script(std::vector<std::int32_t>(20, 20));
  scripted_channel external_script(std::vector<std::int32_t>(20, 30));
  bool echo_available = true;
  run_host host({prober_of(gateway_script, external_script),
                 [&echo_available] {
                   return echo_available ? echo_availability{true, {}, {}, {}} : echo_missing();
                 },
                 {},
                 {}});
  host.set_targets(gateway_address, external_address);
  QVERIFY(host.start());
  QTRY_VERIFY_WITH_TIMEOUT(host.session().probe_records().size() >= 2, 10000);
  QTimer::singleShot(0, [&] {
    gateway_script.release();
    external_script.release();
  });
  host.stop();

  echo_available = echo_there;
  host.set_targets(gateway.toStdString(), external_address);
  QSignalSpy refused(&host, &run_host::start_refused);
  QSignalSpy phases(&host, &run_host::phase_changed);
  QVERIFY(!host.start());
  QCOMPARE(refused.count(), 1);
  QCOMPARE(int(refused.at(0).at(0).value<start_refusal>().why), reason);
  QCOMPARE(phases.count(), 0);
  QVERIFY(host.idle());
  QVERIFY(!host.session().in_run());
  QCOMPARE(host.session().probe_records().size() == 0, last_run_cleared);
}

// Closing the window abandons the run: no final probe, no stop line, ended as 退出.
void test_run_host::abandoning_ends_at_once() {
  run_recorder recorder;
  scripted_channel gateway(std::vector<std::int32_t>(20, 20));
  scripted_channel external(std::vector<std::int32_t>(20, 30));
  run_host host({prober_of(gateway, external), {}, {}, {}});
  host.session().add_observer(recorder);
  host.set_targets(gateway_address, external_address);
  QVERIFY(host.start());
  QTRY_VERIFY_WITH_TIMEOUT(gateway.calls() == ticks_before_stop + 1, 10000);  // held in its probe
  host.abandon(run_end_kind::quit);
  QVERIFY(host.idle());
  QCOMPARE(recorder.ends, std::vector<run_end_kind>{run_end_kind::quit});
  QTest::qWait(50);  // the abandoned probe's result, were it handled
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
    QVERIFY(!recorder.calls[channel].contains("close"));
    QCOMPARE(host.session().log(channel).line_count(),
             host.session().probe_records().count(channel) + 1);  // the start line and probes
  }
}

QTEST_GUILESS_MAIN(test_run_host)
#include "test_run_host.moc"
