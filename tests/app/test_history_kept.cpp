// The built program keeps its runs in history.sqlite whatever ends it: SIGTERM (a logout or a
// shutdown) writes the run's end as 注销或关机 with its last probes, and a run killed outright is
// found by the next start as 未正常结束 with every probe but those of its last seconds.
#include "../desktop/fake_logind.h"
#include "../ui/private_session_bus.h"
#include "history/history_reader.h"
#include "program_runs.h"

#include <QTest>

#include <signal.h>

using namespace quorvel;
using quorvel::testing::echo_requests_received;
using quorvel::testing::program_runs;

namespace {

// Only the gateway answers in this namespace; the external host's name does not resolve, so its
// probes send nothing and every echo request the kernel saw is one of the gateway's.
constexpr const char* settings = "[pingtest]\ngway_ip=127.0.0.5\n";

std::size_t gateway_probes(const probe_record_list& probes) { return probes.count(0); }

}  // namespace

class test_history_kept : public QObject {
  Q_OBJECT

private slots:
  void sigterm_ends_the_run_as_a_session_end() {
    program_runs runs;
    runs.write_settings(settings);
    const long before = echo_requests_received();
    QProcess& program = runs.start({"--start", "-platform", "offscreen"});
    QTRY_VERIFY_WITH_TIMEOUT(echo_requests_received() - before >= 4, 60000);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    const long sent = echo_requests_received() - before;
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);

    history::reader reader(runs.history_file().toStdString());
    const auto stored = reader.runs();
    QCOMPARE(stored.size(), std::size_t{1});
    QCOMPARE(stored[0].end_kind, run_end_kind::session_end);
    // Every request answered was written; one still under way at the signal has no result.
    const std::size_t probes = gateway_probes(reader.probes(stored[0].id));
    QVERIFY2(probes + 1 >= std::size_t(sent) && probes <= std::size_t(sent),
             qPrintable(QString("%1 stored of %2 sent").arg(probes).arg(sent)));
  }

  // logind given as the system bus: before the sleep goes on its line is stored; the lock is
  // taken again after the wake; logind's shutdown ends the run as SIGTERM does.
  void sleep_wake_and_shutdown_through_logind() {
    quorvel::testing::private_session_bus bus;
    QVERIFY(!bus.address().isEmpty());
    quorvel::testing::fake_logind logind(bus.address());
    QVERIFY(logind.serving());
    program_runs runs;
    runs.write_settings(settings);
    QProcessEnvironment environment = runs.environment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    const long before = echo_requests_received();
    QProcess& program = runs.start({"--start", "-platform", "offscreen"}, environment);
    QTRY_VERIFY_WITH_TIMEOUT(echo_requests_received() - before >= 4, 60000);
    QTRY_COMPARE(logind.held_locks(), 1);

    logind.send_prepare_for_sleep(true);
    QTRY_COMPARE_WITH_TIMEOUT(logind.held_locks(), 0, 20000);
    history::reader reader(runs.history_file().toStdString());
    const auto running = reader.runs();
    QCOMPARE(running.size(), std::size_t{1});
    const auto events = reader.events(running[0].id);
    QCOMPARE(events.size(), std::size_t{1});
    QCOMPARE(events[0].kind, run_event_kind::sleep);

    logind.send_prepare_for_sleep(false);
    QTRY_COMPARE_WITH_TIMEOUT(logind.held_locks(), 1, 20000);
    logind.send_prepare_for_shutdown(true);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const auto stored = reader.runs();
    QCOMPARE(stored.size(), std::size_t{1});
    QCOMPARE(stored[0].end_kind, run_end_kind::session_end);
    const auto kinds = reader.events(stored[0].id);
    QCOMPARE(kinds.size(), std::size_t{2});
    QCOMPARE(kinds[1].kind, run_event_kind::wake);
  }

  void a_killed_run_is_found_as_ended_abnormally() {
    program_runs runs;
    runs.write_settings(settings);
    const long before = echo_requests_received();
    QProcess& first = runs.start({"--start", "-platform", "offscreen"});
    QTRY_VERIFY_WITH_TIMEOUT(echo_requests_received() - before >= 6, 60000);
    first.kill();
    QVERIFY(first.waitForFinished(20000));
    const long sent = echo_requests_received() - before;

    // The next copy finds the run that never wrote its end.
    QProcess& second = runs.start({"-platform", "offscreen"});
    QTRY_VERIFY_WITH_TIMEOUT(runs.answering(), 60000);
    history::reader reader(runs.history_file().toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(
        !reader.runs().empty() && reader.runs()[0].end_kind == run_end_kind::abnormal, 20000);
    const auto stored = reader.runs();
    QCOMPARE(stored.size(), std::size_t{1});
    // Batches are committed at most 2 s apart: about two probes a channel may be lost, and one
    // was under way.
    const std::size_t probes = gateway_probes(reader.probes(stored[0].id));
    QVERIFY2(probes + 3 >= std::size_t(sent) && probes <= std::size_t(sent),
             qPrintable(QString("%1 stored of %2 sent").arg(probes).arg(sent)));
    const probe_record_list all = reader.probes(stored[0].id);
    // Its end lies within it, at a stored probe's time.
    const time_value last = all.at(all.size() - 1).time;
    QVERIFY(stored[0].ended.utc_seconds >= stored[0].started.utc_seconds);
    QVERIFY(stored[0].ended.utc_seconds <= last.utc_seconds);
    second.terminate();
    QVERIFY(second.waitForFinished(20000));
  }
};

QTEST_GUILESS_MAIN(test_history_kept)
#include "test_history_kept.moc"
