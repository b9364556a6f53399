// Episodes timed and runs stopped in a real run: the window, the echo probe and the project's
// responder on loopback, inside a private namespace.
#include "echo_responder.h"
#include "hosted_main_window.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

using namespace quorvel;
using quorvel::testing::echo_action;
using quorvel::testing::echo_responder;
using quorvel::testing::echo_script;
using steady = std::chrono::steady_clock;

Q_DECLARE_METATYPE(echo_action)

namespace {

constexpr const char* gateway = "127.0.0.5";
constexpr const char* external_address = "127.0.0.6";
constexpr int first_bad_probe = 3;
constexpr int fast_ms = 20;
constexpr const char* stop_line = "停止网络测试。";

struct timed_probe {
  steady::time_point sent, returned;
  std::int32_t result = -1;
  bool done = false;
};

// The probes as the channels made them; shared with the probe threads.
struct thread_probe_log {
  std::mutex mutex;
  std::vector<timed_probe> gateway;
  std::vector<timed_probe> external;

  std::vector<timed_probe> copy(const std::vector<timed_probe> thread_probe_log::*which) {
    std::lock_guard lock(mutex);
    return this->*which;
  }
  bool gateway_done(std::size_t count) {
    std::lock_guard lock(mutex);
    return gateway.size() >= count && gateway[count - 1].done;
  }
};

double ms_between(steady::time_point from, steady::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Where the window's clock readings for one tick can lie, from what the probe threads saw: after
// the probe returned, and before the next probe started, which waits 1000 ms from the tick's end.
struct tick_window {
  steady::time_point earliest, latest;
};

tick_window tick_of(const std::vector<timed_probe>& probes, std::size_t index) {
  return {probes[index].returned, probes[index + 1].sent - std::chrono::milliseconds(1000)};
}

// The responder, the external host's name and a settings file for one window.
class run_setup {
public:
  bool prepare(const QByteArray& settings) {
    const char* hosts = std::getenv("QUORVEL_TEST_HOSTS");
    if (!hosts || !responder->running()) return false;
    QFile hosts_file(QString::fromLocal8Bit(hosts));
    if (!hosts_file.open(QIODevice::Append)) return false;
    hosts_file.write("127.0.0.6\tbaidu.com\n");  // the first host of the external list
    QFile ini_file(ini());
    if (!ini_file.open(QIODevice::WriteOnly)) return false;
    ini_file.write("[pingtest]\ngway_ip=127.0.0.5\n" + settings);
    return true;
  }

  QString ini() const { return dir.filePath(QStringLiteral("ini.ini")); }

  std::size_t requests_to(const char* address) const {
    in_addr wanted{};
    inet_pton(AF_INET, address, &wanted);
    std::size_t count = 0;
    for (const auto& request : responder->requests()) count += request.destination == wanted.s_addr;
    return count;
  }

  // Sent and not yet answered: the probe is in flight.
  bool awaits_answer(const char* address) const {
    in_addr wanted{};
    inet_pton(AF_INET, address, &wanted);
    const auto seen = responder->requests();
    for (auto request = seen.rbegin(); request != seen.rend(); ++request)
      if (request->destination == wanted.s_addr) return request->hold_ns < 0;
    return false;
  }

  const std::shared_ptr<echo_responder> responder = std::make_shared<echo_responder>();

private:
  QTemporaryDir dir;
};

QStringList log_lines(const main_window& window, const char* name) {
  return window.findChild<QWidget*>(QString::fromUtf8(name))
      ->property("plainText")
      .toString()
      .split(u'\n');
}

std::size_t probe_lines(const main_window& window, const char* name) {
  static const QRegularExpression stamped(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
  std::size_t count = 0;
  for (const QString& line : log_lines(window, name)) count += stamped.match(line).hasMatch();
  return count;
}

bool timer_waits(const main_window& window, const char* name) {
  return window.findChild<QTimer*>(QString::fromUtf8(name))->isActive();
}

}  // namespace

class test_episode_timing : public QObject {
  Q_OBJECT

private slots:
  void duration_matches_the_probe_times_data();
  void duration_matches_the_probe_times();
  void stop_leaves_one_fresh_probe_per_channel_data();
  void stop_leaves_one_fresh_probe_per_channel();
};

// The gateway answers in 20 ms except for a stretch of bad probes; the external host never
// answers, and must not stretch the gateway's episode.
void test_episode_timing::duration_matches_the_probe_times_data() {
  QTest::addColumn<QByteArray>("settings");
  QTest::addColumn<bool>("high_ping");
  QTest::addColumn<echo_action>("bad_action");
  QTest::addColumn<int>("bad_ms");
  QTest::addColumn<int>("bad_probes");
  QTest::newRow("high ping: six answers in 400 ms, threshold 300")
      << QByteArray("gway_pi_start=1\ngway_pi_time=300\n") << true << echo_action::reply << 400
      << 6;
  // Each -1 comes 150 ms after its request: the episode lasts as long as they took.
  QTest::newRow("timeout: three unreachable reports")
      << QByteArray("gway_ou_start=1\n") << false << echo_action::unreachable << 150 << 3;
  QTest::newRow("timeout: one probe that waits out its timeout")
      << QByteArray("gway_ou_start=1\n") << false << echo_action::drop << 5000 << 1;
}

void test_episode_timing::duration_matches_the_probe_times() {
  QFETCH(QByteArray, settings);
  QFETCH(bool, high_ping);
  QFETCH(echo_action, bad_action);
  QFETCH(int, bad_ms);
  QFETCH(int, bad_probes);
  run_setup setup;
  if (!std::getenv("QUORVEL_TEST_HOSTS")) QSKIP("needs the private namespace's hosts file");
  QVERIFY2(setup.prepare(settings), setup.responder->failure().c_str());
  setup.responder->set_script(external_address, echo_script{echo_action::drop, 0, 0});

  auto log = std::make_shared<thread_probe_log>();
  const channel_probe echo = icmp_channel_probe();
  channel_probe prober = [echo, responder = setup.responder, log, bad_action, bad_ms, bad_probes](
                             const std::string& host, int timeout_ms, const probe_cancel& cancel) {
    const bool to_gateway = host == gateway;
    timed_probe probe;
    probe.sent = steady::now();
    std::size_t number;
    {
      std::lock_guard lock(log->mutex);
      auto& probes = to_gateway ? log->gateway : log->external;
      probes.push_back(probe);
      number = probes.size();
    }
    const bool bad =
        number >= first_bad_probe && number < std::size_t(first_bad_probe + bad_probes);
    if (to_gateway)
      responder->set_script(gateway, bad ? echo_script{bad_action, bad_ms, 0}
                                         : echo_script{echo_action::reply, fast_ms, 0});
    probe.result = echo(host, timeout_ms, cancel);
    probe.returned = steady::now();
    probe.done = true;
    std::lock_guard lock(log->mutex);
    (to_gateway ? log->gateway : log->external)[number - 1] = probe;
    return probe.result;
  };

  hosted_main_window window(
      hosted_window_setup{setup.ini().toStdString(), prober, check_echo_available});
  window.show();
  QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("btn_start")), Qt::LeftButton);
  QVERIFY(window.host().session().running());
  const std::vector<episode_record>& records =
      high_ping ? window.host().session().channel(0).records(episode_kind::high_ping)
                : window.host().session().channel(0).records(episode_kind::timeout);
  QTRY_VERIFY_WITH_TIMEOUT(!records.empty(), 20000);

  const std::size_t first = first_bad_probe - 1;
  const std::size_t ending = first + bad_probes;  // the first fast probe after the stretch
  // The probe after the ending one bounds the ending tick's clock reading.
  QTRY_VERIFY_WITH_TIMEOUT(log->gateway_done(ending + 2), 10000);
  const std::vector<timed_probe> probes = log->copy(&thread_probe_log::gateway);
  for (std::size_t i = first; i < ending; ++i)
    QVERIFY(high_ping ? probes[i].result >= bad_ms : probes[i].result == -1);
  QVERIFY(probes[ending].result >= 0 && probes[ending].result < 300);

  // The formula: elapsed - 1000 x good count - good sum + first, where first is the opening
  // round trip, or for no answer what the opening probe took (at most its timeout). The window
  // reads its clock in the opening and the ending tick, each somewhere in its tick window; what
  // the opening probe took lies between what the probe thread saw and the time from the tick
  // before it to the next. No tolerance: the bounds hold however late a busy machine runs
  // anything; a whole millisecond each way is the truncation.
  const tick_window opening = tick_of(probes, first);
  const tick_window closing = tick_of(probes, ending);
  const double first_least =
      high_ping ? probes[first].result
                : std::min(5000.0, ms_between(probes[first].sent, probes[first].returned));
  const double first_most =
      high_ping ? probes[first].result
                : std::min(5000.0,
                           ms_between(tick_of(probes, first - 1).earliest, opening.latest) - 1000);
  const double good_part = 1000.0 + probes[ending].result;
  const double least = ms_between(opening.latest, closing.earliest) - good_part + first_least - 1;
  const double most = ms_between(opening.earliest, closing.latest) - good_part + first_most + 1;
  const std::int32_t recorded = records.front().duration_ms;
  qInfo("recorded %d ms, between %.1f and %.1f ms", recorded, least, most);
  QVERIFY2(recorded >= least && recorded <= most, qPrintable(QString::number(recorded)));
  // The silent external target (5 s a probe) does not hold up the gateway's ticks: the gateway
  // went on starting probes while an external probe waited.
  const std::vector<timed_probe> external = log->copy(&thread_probe_log::external);
  int most_during_one = 0;
  for (const timed_probe& slow : external) {
    if (!slow.done) continue;
    const auto during = std::count_if(probes.begin(), probes.end(), [&](const timed_probe& p) {
      return p.sent > slow.sent && p.sent < slow.returned;
    });
    most_during_one = std::max(most_during_one, static_cast<int>(during));
  }
  QVERIFY2(most_during_one >= 2, qPrintable(QString::number(most_during_one)));
  QCOMPARE(records.size(), std::size_t{1});
}

void test_episode_timing::stop_leaves_one_fresh_probe_per_channel_data() {
  QTest::addColumn<int>("answer_ms");
  QTest::addColumn<bool>("click_in_flight");
  QTest::newRow("click while both probes are in flight") << 400 << true;
  QTest::newRow("click while both timers wait") << fast_ms << false;
}

// Each channel sends exactly one request after the stop click, logs it, then the stop line; the
// click's wait lasts until both have.
void test_episode_timing::stop_leaves_one_fresh_probe_per_channel() {
  QFETCH(int, answer_ms);
  QFETCH(bool, click_in_flight);
  run_setup setup;
  if (!std::getenv("QUORVEL_TEST_HOSTS")) QSKIP("needs the private namespace's hosts file");
  QVERIFY2(setup.prepare(QByteArray()), setup.responder->failure().c_str());
  for (const char* address : {gateway, external_address})
    setup.responder->set_script(address, echo_script{echo_action::reply, answer_ms, 0});

  hosted_main_window window(
      hosted_window_setup{setup.ini().toStdString(), icmp_channel_probe(), check_echo_available});
  window.show();
  QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("btn_start")), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(
      setup.requests_to(gateway) >= 2 && setup.requests_to(external_address) >= 2, 8000);
  if (click_in_flight) {
    QTRY_VERIFY_WITH_TIMEOUT(setup.awaits_answer(gateway) && setup.awaits_answer(external_address),
                             8000);
  } else {
    QTRY_VERIFY_WITH_TIMEOUT(timer_waits(window, "时钟_wg") && timer_waits(window, "时钟_ww"),
                             8000);
  }
  const std::size_t gateway_before = setup.requests_to(gateway);
  const std::size_t external_before = setup.requests_to(external_address);
  QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("btn_stop")), Qt::LeftButton);

  for (const char* log : {"edit_wg_log", "edit_ww_log"})
    QVERIFY2(log_lines(window, log).back() == QString::fromUtf8(stop_line), log);
  QTest::qWait(1500);  // nothing follows the stop line
  QCOMPARE(setup.requests_to(gateway), gateway_before + 1);
  QCOMPARE(setup.requests_to(external_address), external_before + 1);
  // Every request made its log line, the fresh one included.
  QCOMPARE(probe_lines(window, "edit_wg_log"), setup.requests_to(gateway));
  QCOMPARE(probe_lines(window, "edit_ww_log"), setup.requests_to(external_address));
  for (const char* log : {"edit_wg_log", "edit_ww_log"})
    QVERIFY(log_lines(window, log).back() == QString::fromUtf8(stop_line));
}

QTEST_MAIN(test_episode_timing)
#include "test_episode_timing.moc"
