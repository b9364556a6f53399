// The network watch in the event loop of the test's private network namespace: route changes
// made there come as signals. The gateways are documentation addresses on lo (onlink); nothing
// is ever sent to them.
#include "desktop/network_watch.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;

namespace {

bool ip_route(const QString& arguments) {
  return QProcess::execute("ip", QStringList{"route"} + arguments.split(' ')) == 0;
}

}  // namespace

class test_network_watch : public QObject {
  Q_OBJECT

private slots:
  void route_changes_come_as_signals() {
    QVERIFY(ip_route("add default via 192.0.2.1 dev lo onlink"));
    network_watch watch;
    QVERIFY(watch.valid());
    watch.follow("198.51.100.7");
    QCOMPARE(watch.default_gateway(), QStringLiteral("192.0.2.1"));
    QCOMPARE(watch.route_via(), QStringLiteral("192.0.2.1 lo"));
    QSignalSpy gateways(&watch, &network_watch::default_gateway_changed);
    QSignalSpy routes(&watch, &network_watch::route_changed);

    QVERIFY(ip_route("replace default via 192.0.2.2 dev lo onlink"));
    QTRY_COMPARE(gateways.size(), 1);
    QCOMPARE(gateways.first().first().toString(), QStringLiteral("192.0.2.2"));
    QTRY_COMPARE(routes.size(), 1);
    QCOMPARE(routes.first().first().toString(), QStringLiteral("192.0.2.2 lo"));

    // A route of the external host's own, as a VPN sets one: the default gateway stays.
    QVERIFY(ip_route("add 198.51.100.7/32 dev lo"));
    QTRY_COMPARE(routes.size(), 2);
    QCOMPARE(routes.last().first().toString(), QStringLiteral("lo"));
    QCOMPARE(gateways.size(), 1);
  }
};

QTEST_GUILESS_MAIN(test_network_watch)
#include "test_network_watch.moc"
