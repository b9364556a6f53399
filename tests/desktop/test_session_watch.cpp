// The session watch against a fake logind on a private bus: the sleep lock taken, let go when the
// work before sleep is done and taken again after the wake; shutdown; a slow logind, one that
// comes late, an impostor; and no bus at all.
#include "../ui/private_session_bus.h"
#include "desktop/session_watch.h"
#include "fake_logind.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// A fake logind and a watch on one bus, and what the watch announced.
struct watched_session {
  explicit watched_session(const QString& address, bool answering = true)
      : logind(address, answering), watch(address) {}
  fake_logind logind;
  session_watch watch;
  QSignalSpy sleeping{&watch, &session_watch::going_to_sleep};
  QSignalSpy woke{&watch, &session_watch::woke_up};
  QSignalSpy shutting_down{&watch, &session_watch::shutting_down};
};

}  // namespace

class test_session_watch : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<private_session_bus> bus_;

  QString address() const { return bus_->address(); }

private slots:
  void init() {
    bus_ = std::make_unique<private_session_bus>();
    QVERIFY2(!bus_->address().isEmpty(), "dbus-daemon did not start");
  }

  void cleanup() { bus_.reset(); }

  void sleep_lock_before_sleep_let_go_after_the_work_taken_again_after_wake() {
    watched_session session(address());
    auto& [logind, watch, sleeping, woke, shutting_down] = session;
    QVERIFY(logind.serving());
    QTRY_COMPARE(logind.held_locks(), 1);
    QTRY_VERIFY(watch.holds_sleep_lock());
    QCOMPARE(logind.inhibit_calls().size(), 1);
    const fake_logind::inhibit_call& call = logind.inhibit_calls().first();
    QCOMPARE(call.what, QStringLiteral("sleep"));
    QCOMPARE(call.who, QStringLiteral("Quorvel"));
    QCOMPARE(call.mode, QStringLiteral("delay"));
    QVERIFY(!call.why.isEmpty());

    logind.send_prepare_for_sleep(true);
    QTRY_COMPARE(sleeping.size(), 1);
    QCOMPARE(logind.held_locks(), 1);  // the sleep waits for the work
    watch.sleep_work_done();
    QTRY_COMPARE(logind.held_locks(), 0);
    QTRY_VERIFY(!watch.holds_sleep_lock());
    QCOMPARE(logind.inhibit_calls().size(), 1);  // not taken again while asleep

    logind.send_prepare_for_sleep(false);
    QTRY_COMPARE(woke.size(), 1);
    QTRY_COMPARE(logind.held_locks(), 1);
    QCOMPARE(logind.inhibit_calls().size(), 2);
    QCOMPARE(sleeping.size(), 1);
  }

  void shutdown_announced_once() {
    watched_session session(address());
    auto& [logind, watch, sleeping, woke, shutting_down] = session;
    QVERIFY(logind.serving());
    QTRY_COMPARE(logind.held_locks(), 1);
    logind.send_prepare_for_shutdown(false);  // a shutdown called off: nothing to do
    logind.send_prepare_for_shutdown(true);
    QTRY_COMPARE(shutting_down.size(), 1);
    QCOMPARE(sleeping.size(), 0);
  }

  // Only logind's own signals count, not the same signal from another client of the bus.
  void signal_from_another_sender_ignored() {
    watched_session session(address());
    auto& [logind, watch, sleeping, woke, shutting_down] = session;
    QVERIFY(logind.serving());
    QTRY_COMPARE(logind.held_locks(), 1);

    QDBusConnection impostor = QDBusConnection::connectToBus(address(), "impostor");
    QVERIFY(impostor.isConnected());
    QDBusMessage forged = QDBusMessage::createSignal(
        "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
    forged << true;
    QVERIFY(impostor.send(forged));
    // A call answered by the bus after the forged signal: the bus has passed that on by now.
    QVERIFY(impostor.interface()->serviceOwner("org.freedesktop.login1").isValid());
    QDBusConnection::disconnectFromBus("impostor");

    logind.send_prepare_for_shutdown(true);
    QTRY_COMPARE(shutting_down.size(), 1);
    QCOMPARE(sleeping.size(), 0);
  }

  // Inhibit unanswered: the signals still come, and a lock granted after the sleep's work was
  // done is let go at once; after the wake it is asked for again.
  void slow_logind_never_holds_anything_up() {
    watched_session session(address(), false);
    auto& [logind, watch, sleeping, woke, shutting_down] = session;
    QVERIFY(logind.serving());
    QTRY_COMPARE(logind.inhibit_calls().size(), 1);

    logind.send_prepare_for_sleep(true);
    QTRY_COMPARE(sleeping.size(), 1);
    watch.sleep_work_done();
    logind.answer_waiting_calls();
    QTRY_COMPARE(logind.held_locks(), 0);
    QVERIFY(!watch.holds_sleep_lock());

    logind.send_prepare_for_sleep(false);
    QTRY_COMPARE(woke.size(), 1);
    QTRY_COMPARE(logind.held_locks(), 1);
    QCOMPARE(logind.inhibit_calls().size(), 2);
  }

  // logind starting after the program (or restarting) is asked for the lock when it appears.
  void logind_appearing_later_is_asked_for_the_lock() {
    session_watch watch(address());
    QSignalSpy watching(&watch, &session_watch::watching);
    QTRY_COMPARE(watching.size(), 1);
    QCOMPARE(watching.first().first().toBool(), true);

    fake_logind logind(address());
    QVERIFY(logind.serving());
    QTRY_COMPARE(logind.held_locks(), 1);
    QTRY_VERIFY(watch.holds_sleep_lock());
  }

  void without_a_bus_nothing_happens_data() {
    QTest::addColumn<QString>("bus_address");
    QTest::newRow("no address") << QString();
    QTest::newRow("no daemon at the address") << "unix:path=/nonexistent/quorvel-test-bus";
  }

  void without_a_bus_nothing_happens() {
    QFETCH(QString, bus_address);
    session_watch watch(bus_address);
    QSignalSpy watching(&watch, &session_watch::watching);
    QSignalSpy lock_changes(&watch, &session_watch::sleep_lock_changed);
    if (!bus_address.isEmpty()) {
      QTRY_COMPARE(watching.size(), 1);
      QCOMPARE(watching.first().first().toBool(), false);
    }
    watch.sleep_work_done();  // harmless without a lock
    QCOMPARE(lock_changes.size(), 0);
    QVERIFY(!watch.holds_sleep_lock());
  }
};

QTEST_GUILESS_MAIN(test_session_watch)
#include "test_session_watch.moc"
