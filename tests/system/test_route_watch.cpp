// Route changes made inside the test's private network namespace, as the route watch reports
// them. The gateways are documentation addresses on lo (onlink): nothing is ever sent to them.
#include "system/route_watch.h"

#include <QProcess>
#include <QStringList>
#include <QTest>

#include <poll.h>

using namespace quorvel;

namespace {

constexpr const char* followed = "198.51.100.7";  // stands for the external host
constexpr int announce_wait_ms = 10'000;

bool ip_route(const QString& arguments) {
  return QProcess::execute("ip", QStringList{"route"} + arguments.split(' ')) == 0;
}

bool readable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, announce_wait_ms) == 1;
}

struct step {
  QString command;
  bool gateway_changed;
  QString gateway;
  bool route_changed;
  QString via;
};

QString described(bool gateway_changed, const QString& gateway, bool route_changed,
                  const QString& via) {
  return QString("gateway %1%2, route %3%4")
      .arg(gateway_changed ? "changed to " : "still ", gateway,
           route_changed ? "changed to " : "still ", via);
}

QString described(const step& change) {
  return described(change.gateway_changed, change.gateway, change.route_changed, change.via);
}

QString described(const route_watch::changes& found) {
  return described(found.default_gateway_changed, QString::fromStdString(found.default_gateway),
                   found.target_route_changed,
                   QString::fromStdString(found.target_route.via_text()));
}

}  // namespace

class test_route_watch : public QObject {
  Q_OBJECT

private slots:
  void init() {
    // Only lo in here; whatever an earlier case left goes.
    QProcess::execute("ip", {"route", "flush", "table", "main"});
  }

  // One history of the table, applied in order to one watch.
  void changes() {
    const QString gw1 = "192.0.2.1", gw2 = "192.0.2.2";
    const step history[] = {
        {"add default via 192.0.2.1 dev lo onlink", true, gw1, true, gw1 + " lo"},
        {"add 198.51.100.7/32 via 192.0.2.2 dev lo onlink", false, gw1, true, gw2 + " lo"},
        {"replace default via 192.0.2.2 dev lo onlink", true, gw2, false, gw2 + " lo"},
        {"add 203.0.113.0/24 via 192.0.2.1 dev lo onlink", false, gw2, false, gw2 + " lo"},
        {"replace 198.51.100.7/32 dev lo", false, gw2, true, "lo"},  // as through a tunnel
        {"del 198.51.100.7/32", false, gw2, true, gw2 + " lo"},
        {"del default", true, "", true, ""},
    };
    route_watch watch;
    QVERIFY(watch.valid());
    watch.follow(followed);
    QCOMPARE(watch.default_gateway(), std::string());
    QCOMPARE(watch.target_route(), route_path{});
    for (const step& change : history) {
      QVERIFY2(ip_route(change.command), qPrintable(change.command));
      QVERIFY2(readable(watch.fd()), qPrintable("no announcement of " + change.command));
      QCOMPARE(change.command + ": " + described(watch.read_changes()),
               change.command + ": " + described(change));
      QCOMPARE(QString::fromStdString(watch.target_route().via_text()), change.via);
      // Everything was taken off the socket: nothing more to read, and reading does not block.
      const route_watch::changes again = watch.read_changes();
      QVERIFY(!again.default_gateway_changed && !again.target_route_changed);
    }
  }

  void route_queries_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("device");
    QTest::newRow("loopback is local") << "127.0.0.9"
                                       << ""
                                       << "lo";
    QTest::newRow("no route") << followed << ""
                              << "";
    QTest::newRow("not an address") << "example"
                                    << ""
                                    << "";
    QTest::newRow("an IPv6 address") << "::1"
                                     << ""
                                     << "";
  }

  void route_queries() {
    QFETCH(QString, address);
    QFETCH(QString, gateway);
    QFETCH(QString, device);
    const route_path path = route_to(address.toStdString());
    QCOMPARE(QString::fromStdString(path.gateway), gateway);
    QCOMPARE(QString::fromStdString(path.device), device);
  }

  // Following a new address takes its present route as the one to compare against.
  void following_another_address() {
    QVERIFY(ip_route("add default via 192.0.2.1 dev lo onlink"));
    QVERIFY(ip_route("add 198.51.100.7/32 via 192.0.2.2 dev lo onlink"));
    route_watch watch;
    QVERIFY(watch.valid());
    QCOMPARE(watch.default_gateway(), std::string("192.0.2.1"));
    watch.follow("198.51.100.8");
    QCOMPARE(QString::fromStdString(watch.target_route().via_text()), "192.0.2.1 lo");
    watch.follow(followed);
    QCOMPARE(QString::fromStdString(watch.target_route().via_text()), "192.0.2.2 lo");
    watch.follow("");
    QVERIFY(ip_route("del 198.51.100.7/32"));
    QVERIFY(readable(watch.fd()));
    QVERIFY(!watch.read_changes().target_route_changed);
  }
};

QTEST_GUILESS_MAIN(test_route_watch)
#include "test_route_watch.moc"
