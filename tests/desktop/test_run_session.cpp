// A whole run through the run model and the real probe cycles (timers and workers) without a
// display: both channels, both episode kinds, alerts, a stop during a probe with its final probe.
// Every text the model reports is written out here as the window would show it.
#include "desktop/probe_cycle.h"
#include "monitor/run_session.h"
#include "system/uptime_clock.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace quorvel;

namespace {

constexpr int ticks_before_stop = 5;
// 2026-12-11 09:00:00 UTC: an episode's start is this plus its opening tick of the channel.
constexpr std::int64_t nine_o_clock = 1796979600;

// Hands out one channel's results in order. The probe after `ticks_before_stop` waits until the
// test lets it go, so that the stop falls into a probe under way on both channels.
class scripted_channel {
public:
  explicit scripted_channel(std::vector<std::int32_t> results) : results_(std::move(results)) {}

  probe_function prober() {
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

// Notes each step per channel, gives the options, and is the episode clock: one second of wall
// and uptime per tick of the channel whose tick is under way.
class run_recorder : public run_observer, public record_options_source, public episode_clock {
public:
  std::array<QStringList, probe_channel_count> calls;
  std::array<int, probe_channel_count> ticks{};
  std::array<std::vector<std::int32_t>, probe_channel_count> probe_ms;
  std::vector<run_end_kind> ends;

  tracker_settings read_tracker_settings(std::size_t channel, episode_kind kind) override {
    const std::int32_t threshold = channel == 0 ? 500 : 250;
    return {true, kind == episode_kind::high_ping ? threshold : 500, 0};
  }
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

}  // namespace

class test_run_session : public QObject {
  Q_OBJECT

private slots:
  void whole_run_of_both_channels();
};

void test_run_session::whole_run_of_both_channels() {
  run_recorder recorder;
  run_session session(recorder);
  session.set_episode_clock(recorder);
  session.add_observer(recorder);
  scripted_channel gateway({20, 600, 700, 32, 20, 20, 20});
  scripted_channel external({40, -1, -1, -1, 50, 100, 300});
  probe_cycle gateway_cycle(session, 0, gateway.prober());
  probe_cycle external_cycle(session, 1, external.prober());
  QSignalSpy gateway_down(&gateway_cycle, &probe_cycle::wound_down);
  QSignalSpy external_down(&external_cycle, &probe_cycle::wound_down);
  for (probe_cycle* cycle : {&gateway_cycle, &external_cycle}) {
    // The next tick at once rather than a second later: what a tick does does not depend on it.
    QObject::connect(cycle, &probe_cycle::tick_finished, cycle, [cycle] {
      if (cycle->timer().isActive()) cycle->timer().start(1);
    });
  }

  session.reset();
  session.start("127.0.0.9", "127.0.0.8");
  gateway_cycle.arm();
  external_cycle.arm();
  QTRY_VERIFY_WITH_TIMEOUT(gateway.calls() == 6 && external.calls() == 6, 10000);
  session.stop();  // both channels have a probe under way
  gateway.release();
  external.release();
  QTRY_VERIFY_WITH_TIMEOUT(gateway_down.count() == 1 && external_down.count() == 1, 10000);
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

QTEST_GUILESS_MAIN(test_run_session)
#include "test_run_session.moc"
