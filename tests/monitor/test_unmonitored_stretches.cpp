// The stretches a run's events mark as not monitored: sleep to wake, a sleep never woken, pauses,
// whatever order the events come in, overlapping ones merged.
#include "monitor/run_events.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <map>

using namespace quorvel;

namespace {

constexpr std::int64_t run_start = 1'796'983'200;
constexpr std::int32_t offset = 8 * 3600;

// "sleep 100", "wake 130", "pause 160 15", "gateway 170": the kind, seconds after the run's
// start, and the detail.
std::vector<run_event> events_of(const QStringList& texts) {
  const std::map<QString, run_event_kind> kinds{{"sleep", run_event_kind::sleep},
                                                {"wake", run_event_kind::wake},
                                                {"pause", run_event_kind::pause},
                                                {"login", run_event_kind::login_start},
                                                {"gateway", run_event_kind::gateway_change}};
  std::vector<run_event> events;
  for (const QString& text : texts) {
    const QStringList parts = text.split(' ');
    events.push_back({{run_start + parts[1].toLongLong(), offset},
                      kinds.at(parts[0]),
                      parts.size() > 2 ? parts[2].toStdString() : std::string()});
  }
  return events;
}

QString text_of(const unmonitored_stretch& stretch) {
  const QString kind = stretch.kind == unmonitored_kind::sleep   ? "sleep"
                       : stretch.kind == unmonitored_kind::pause ? "pause"
                                                                 : "no run";
  return QString("%1 %2-%3")
      .arg(kind)
      .arg(stretch.start.utc_seconds - run_start)
      .arg(stretch.end.utc_seconds - run_start);
}

}  // namespace

class test_unmonitored_stretches : public QObject {
  Q_OBJECT

private slots:
  void stretches_of_events_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("stretches");
    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("sleep to wake")
        << QStringList{"sleep 100", "wake 130"} << QStringList{"sleep 100-130"};
    QTest::newRow("a sleep never woken ends with the run")
        << QStringList{"sleep 100", "wake 130", "sleep 400"}
        << QStringList{"sleep 100-130", "sleep 400-500"};
    QTest::newRow("a pause ends at its event")
        << QStringList{"pause 160 15"} << QStringList{"pause 145-160"};
    QTest::newRow("a pause of no whole second leaves nothing")
        << QStringList{"pause 160 0", "pause 170 x"} << QStringList{};
    QTest::newRow("overlapping stretches merged into the earlier")
        << QStringList{"sleep 100", "wake 130", "pause 140 20", "pause 200 10", "pause 205 10"}
        << QStringList{"sleep 100-140", "pause 190-205"};
    QTest::newRow("events out of order")
        << QStringList{"pause 300 10", "wake 130", "gateway 120 192.0.2.2", "sleep 100"}
        << QStringList{"sleep 100-130", "pause 290-300"};
    QTest::newRow("a second sleep or a lone wake changes nothing")
        << QStringList{"wake 50", "sleep 100", "sleep 110", "wake 130", "wake 140", "login 0"}
        << QStringList{"sleep 100-130"};
  }

  void stretches_of_events() {
    QFETCH(QStringList, events);
    QFETCH(QStringList, stretches);
    const std::vector<run_event> noted = events_of(events);
    QStringList found;
    for (const unmonitored_stretch& stretch :
         unmonitored_stretches(noted, {run_start + 500, offset})) {
      found << text_of(stretch);
      QCOMPARE(stretch.start.utc_offset_seconds, offset);
    }
    QCOMPARE(found, stretches);
  }
};

QTEST_MAIN(test_unmonitored_stretches)
#include "test_unmonitored_stretches.moc"
