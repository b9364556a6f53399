// A run of both channels (scripted probes, nothing sent) through what befalls it from outside:
// logind's sleep and wake (a fake logind on a private bus) with the program stopped in between,
// a stop and continue without logind, logind's shutdown, and changes of the default route in the
// test's network namespace (documentation gateways on lo, onlink: nothing is sent to them).
#include "../monitor/noted_lines.h"
#include "../ui/private_session_bus.h"
#include "desktop/probe_cycle.h"
#include "desktop/run_interruptions.h"
#include "fake_logind.h"
#include "self_stop.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <poll.h>

#include <array>
#include <atomic>
#include <memory>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

constexpr const char* followed = "198.51.100.7";  // the external host, never probed for real

bool ip_route(const QString& arguments) {
  return QProcess::execute("ip", QStringList{"route"} + arguments.split(' ')) == 0;
}

// Answers 20 ms at once; while `hang` is set, waits for its cancel like a probe that gets no
// answer, and then reports none.
struct scripted_prober {
  std::shared_ptr<std::atomic<bool>> hang = std::make_shared<std::atomic<bool>>(false);

  channel_probe function() const {
    return [hang = hang](const std::string&, int timeout_ms, const probe_cancel& cancel) {
      if (!*hang) return 20;
      pollfd wake{cancel.wake_fd(), POLLIN, 0};
      ::poll(&wake, 1, timeout_ms);
      return -1;
    };
  }
};

// A run with its cycles and interruptions, and all it told.
class watched_run : public run_observer {
public:
  explicit watched_run(const QString& system_bus) {
    session.add_observer(*this);
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel)
      session.set_record_options(channel, episode_kind::timeout, {true, 500, 0});
    for (std::size_t i = 0; i < cycles.size(); ++i)
      cycles[i] = std::make_unique<probe_cycle>(session, i, prober.function());
    run_interruptions::setup setup;
    setup.system_bus_address = system_bus;
    setup.cycles = [this] { return std::vector<probe_cycle*>{cycles[0].get(), cycles[1].get()}; };
    setup.notify = [this](const QString& summary, const QString& body) {
      notifications << summary + " " + body;
    };
    setup.make_durable = [this](std::function<void()> done) { durable_done = std::move(done); };
    interruptions = std::make_unique<run_interruptions>(session, std::move(setup));
  }
  ~watched_run() override {
    interruptions.reset();
    for (auto& cycle : cycles) cycle.reset();
  }

  void start() {
    session.reset();
    session.start("127.0.0.5", followed);
    for (auto& cycle : cycles) cycle->arm();
  }

  void probe_logged(std::size_t channel, std::int32_t result, const time_value&) override {
    ++probes[channel];
    if (result < 0) ++losses;
  }
  void run_event_noted(const run_event& event) override { events << int(event.kind); }
  void run_ended(const time_value&, run_end_kind how) override { ended = how; }

  QStringList noted_lines(std::size_t channel) const {
    return testing::noted_lines(session.log(channel));
  }

  bool probed_at_least(int count) const { return probes[0] >= count && probes[1] >= count; }

  scripted_prober prober;
  run_session session;
  std::array<std::unique_ptr<probe_cycle>, probe_channel_count> cycles;
  std::unique_ptr<run_interruptions> interruptions;
  std::array<int, probe_channel_count> probes{};
  int losses = 0;
  QList<int> events;
  QStringList notifications;
  std::function<void()> durable_done;  // the history's part before a sleep, done when called
  std::optional<run_end_kind> ended;
};

const int sleep_event = int(run_event_kind::sleep);
const int wake_event = int(run_event_kind::wake);
const int pause_event = int(run_event_kind::pause);

}  // namespace

class test_run_interruptions : public QObject {
  Q_OBJECT

private slots:
  void init() { QProcess::execute("ip", {"route", "flush", "table", "main"}); }

  // Probes in flight when the sleep comes give no result; the lock goes once both lines are
  // written; the program is stopped meanwhile (as it is while the machine sleeps); after the wake
  // both channels probe again at once, and the lock is taken again.
  void sleep_and_wake_through_logind() {
    private_session_bus bus;
    QVERIFY(!bus.address().isEmpty());
    fake_logind logind(bus.address());
    QVERIFY(logind.serving());
    watched_run run(bus.address());
    session_watch& sessions = run.interruptions->sessions();
    std::array<bool, probe_channel_count> ticking_at_once{};
    connect(&sessions, &session_watch::woke_up, this, [&] {
      for (std::size_t i = 0; i < run.cycles.size(); ++i)
        ticking_at_once[i] =
            run.cycles[i]->timer().isActive() && run.cycles[i]->timer().interval() == 0;
    });
    QTRY_COMPARE(logind.held_locks(), 1);
    run.start();
    QTRY_VERIFY(run.probed_at_least(2));

    *run.prober.hang = true;
    QTRY_VERIFY(run.cycles[0]->busy() && run.cycles[1]->busy());
    logind.send_prepare_for_sleep(true);
    QTRY_VERIFY(run.durable_done);
    for (std::size_t i = 0; i < run.cycles.size(); ++i) {
      QCOMPARE(run.noted_lines(i), QStringList{"系统休眠。"});
      QVERIFY(run.cycles[i]->stopped());
    }
    QCOMPARE(logind.held_locks(), 1);  // until what was stored is on disk
    std::exchange(run.durable_done, {})();
    QTRY_COMPARE(logind.held_locks(), 0);
    const std::array<int, probe_channel_count> before_sleep = run.probes;
    *run.prober.hang = false;
    QVERIFY(stop_this_process_for(3));

    logind.send_prepare_for_sleep(false);
    QTRY_VERIFY(run.probes[0] > before_sleep[0] && run.probes[1] > before_sleep[1]);
    QCOMPARE(ticking_at_once, (std::array<bool, probe_channel_count>{true, true}));
    for (std::size_t i = 0; i < run.cycles.size(); ++i)
      QCOMPARE(run.noted_lines(i), (QStringList{"系统休眠。", "系统已唤醒。"}));
    QCOMPARE(run.losses, 0);
    QCOMPARE(run.events, (QList<int>{sleep_event, wake_event}));
    QTRY_COMPARE(logind.held_locks(), 1);
    QCOMPARE(logind.inhibit_calls().size(), 2);
  }

  // Without logind: the program stopped for 4 s finds the stretch by its late ticks.
  void stop_and_continue_without_logind() {
    watched_run run({});
    run.start();
    QTRY_VERIFY(run.probed_at_least(2));
    const std::array<int, probe_channel_count> before = run.probes;
    QVERIFY(stop_this_process_for(4));
    QTRY_VERIFY(run.probes[0] >= before[0] + 2 && run.probes[1] >= before[1] + 2);
    static const QRegularExpression pause_line("^程序暂停 \\d+ 秒，期间未监测。$");
    for (std::size_t i = 0; i < run.cycles.size(); ++i) {
      const QStringList lines = run.noted_lines(i);
      QCOMPARE(lines.size(), 1);
      QVERIFY2(pause_line.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }
    QCOMPARE(run.events, QList<int>{pause_event});
    QCOMPARE(run.losses, 0);
  }

  void shutdown_ends_the_run() {
    private_session_bus bus;
    QVERIFY(!bus.address().isEmpty());
    fake_logind logind(bus.address());
    QVERIFY(logind.serving());
    watched_run run(bus.address());
    QSignalSpy ending(run.interruptions.get(), &run_interruptions::session_ending);
    QTRY_COMPARE(logind.held_locks(), 1);
    run.start();
    QTRY_VERIFY(run.probed_at_least(1));
    logind.send_prepare_for_shutdown(true);
    QTRY_COMPARE(ending.size(), 1);
    QCOMPARE(run.ended, std::optional<run_end_kind>(run_end_kind::session_end));
    QVERIFY(!run.session.in_run());
    QVERIFY(run.cycles[0]->stopped() && run.cycles[1]->stopped());
  }

  // The default gateway moves from 192.0.2.1 to 192.0.2.2 during the run, then goes.
  void default_route_changes() {
    QVERIFY(ip_route("add default via 192.0.2.1 dev lo onlink"));
    watched_run run({});
    run.start();
    QTRY_COMPARE(run.interruptions->network().route_via(), QStringLiteral("192.0.2.1 lo"));
    QVERIFY(ip_route("replace default via 192.0.2.2 dev lo onlink"));
    const QStringList lines{"默认网关已变为 192.0.2.2。", "外网路由已变化（经 192.0.2.2 lo）。"};
    QTRY_COMPARE(run.noted_lines(0), lines);
    QCOMPARE(run.noted_lines(1), lines);
    QCOMPARE(run.notifications, QStringList{"网关地址可能已变化 默认网关已变为 192.0.2.2。"});
    QCOMPARE(run.events,
             (QList<int>{int(run_event_kind::gateway_change), int(run_event_kind::route_change)}));

    // No default route: nothing to name, and no route to the external host either.
    QVERIFY(ip_route("del default"));
    QTRY_COMPARE(run.interruptions->network().route_via(), QString());
    QCOMPARE(run.noted_lines(0), lines);
    QCOMPARE(run.notifications.size(), 1);
  }
};

QTEST_GUILESS_MAIN(test_run_interruptions)
#include "test_run_interruptions.moc"
