// The zone watch tells a change of the zone link or of the zone file it names, and nothing else
// in their folder; the clock follows TZ as it comes and goes.
#include "text/time_value.h"
#include "text/time_zone_watch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <unistd.h>

using namespace quorvel;

namespace {

// A folder like /etc with its localtime link, and the zone files it may name.
struct zone_folder {
  QTemporaryDir root;
  QString link() const { return root.filePath("localtime"); }
  QString zone(const char* name) const { return root.filePath(QString("zones/") + name); }

  zone_folder() {
    QDir(root.path()).mkdir("zones");
    write(zone("Shanghai"), "CST-8");
    write(zone("Berlin"), "CET-1");
  }
  static bool write(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
  }
  // Made aside and renamed over, as tools that switch the zone do.
  bool point_link_to(const char* zone_name) const {
    const QString aside = root.filePath("localtime.new");
    return QFile::link(zone(zone_name), aside) &&
           std::rename(aside.toLocal8Bit().constData(), link().toLocal8Bit().constData()) == 0;
  }
  bool replace_zone_file(const char* zone_name) const {
    const QString aside = zone(zone_name) + ".new";
    return write(aside, "EST5") && std::rename(aside.toLocal8Bit().constData(),
                                               zone(zone_name).toLocal8Bit().constData()) == 0;
  }
};

using change = std::function<bool(const zone_folder&)>;

}  // namespace

Q_DECLARE_METATYPE(change)

class test_time_zone_watch : public QObject {
  Q_OBJECT

private slots:
  void tells_changes_of_the_zone_alone_data() {
    QTest::addColumn<bool>("link_at_start");
    QTest::addColumn<change>("act");
    QTest::addColumn<bool>("changed");
    const auto nothing = [](const zone_folder&) { return true; };
    const auto point_to_berlin = [](const zone_folder& f) { return f.point_link_to("Berlin"); };
    QTest::newRow("nothing") << true << change(nothing) << false;
    QTest::newRow("another file in the folder") << true << change([](const zone_folder& f) {
      return zone_folder::write(f.root.filePath("hostname"), "box");
    }) << false;
    QTest::newRow("another zone file written") << true << change([](const zone_folder& f) {
      return zone_folder::write(f.zone("Berlin"), "CET-1CEST");
    }) << false;
    QTest::newRow("link switched to another zone") << true << change(point_to_berlin) << true;
    QTest::newRow("link removed") << true << change([](const zone_folder& f) {
      return QFile::remove(f.link());
    }) << true;
    QTest::newRow("link made") << false << change(point_to_berlin) << true;
    QTest::newRow("zone file written in place") << true << change([](const zone_folder& f) {
      return zone_folder::write(f.zone("Shanghai"), "CST-8CDT");
    }) << true;
    QTest::newRow("zone file replaced")
        << true << change([](const zone_folder& f) { return f.replace_zone_file("Shanghai"); })
        << true;
  }
  void tells_changes_of_the_zone_alone() {
    QFETCH(bool, link_at_start);
    QFETCH(change, act);
    QFETCH(bool, changed);
    zone_folder folder;
    if (link_at_start) QVERIFY(QFile::link(folder.zone("Shanghai"), folder.link()));
    time_zone_watch watch(folder.link().toStdString());
    QVERIFY(watch.changed());  // nothing known yet
    QVERIFY(!watch.changed());
    QVERIFY(act(folder));
    QCOMPARE(watch.changed(), changed);
    QVERIFY(!watch.changed());  // told once
  }

  // After a switch, the watch is on the file the link names now, not the one it named before.
  void follows_the_link_to_its_new_file() {
    zone_folder folder;
    QVERIFY(QFile::link(folder.zone("Shanghai"), folder.link()));
    time_zone_watch watch(folder.link().toStdString());
    QVERIFY(watch.changed());
    QVERIFY(folder.point_link_to("Berlin"));
    QVERIFY(watch.changed());
    QVERIFY(zone_folder::write(folder.zone("Shanghai"), "CST-8CDT"));
    QVERIFY(!watch.changed());
    QVERIFY(zone_folder::write(folder.zone("Berlin"), "CET-1CEST"));
    QVERIFY(watch.changed());
  }

  void missing_folder_always_tells() {
    time_zone_watch watch("/nonexistent-folder/localtime");
    QVERIFY(watch.changed());
    QVERIFY(watch.changed());
  }

  // TZ set, then unset: the clock returns to the system's zone, which it must read anew.
  void clock_follows_tz_as_it_comes_and_goes() {
    const QByteArray saved = qgetenv("TZ");
    ::setenv("TZ", ":/etc/localtime", 1);
    const std::int32_t system_offset = time_now().utc_offset_seconds;
    // A zone with no daylight saving whose offset differs from the system's.
    const char* other = system_offset == 8 * 3600 ? "Asia/Tokyo" : "Asia/Shanghai";
    const std::int32_t other_offset = system_offset == 8 * 3600 ? 9 * 3600 : 8 * 3600;
    ::setenv("TZ", other, 1);
    QCOMPARE(time_now().utc_offset_seconds, other_offset);
    ::unsetenv("TZ");
    QCOMPARE(time_now().utc_offset_seconds, system_offset);
    QCOMPARE(time_now().utc_offset_seconds, system_offset);
    if (!saved.isNull()) qputenv("TZ", saved);
  }
};

QTEST_GUILESS_MAIN(test_time_zone_watch)
#include "test_time_zone_watch.moc"
