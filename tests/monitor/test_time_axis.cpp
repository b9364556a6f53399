// The time axis both charts draw: its step for a span and width, its ticks on round local clock
// times of the zone given, and their labels.
#include "monitor/time_axis.h"

#include <QTest>

using namespace quorvel;

namespace {

time_value local(const char* stamp, std::int32_t offset) {
  return time_of_stamp(stamp, offset).value();
}

}  // namespace

class test_time_axis : public QObject {
  Q_OBJECT

private slots:
  void step_keeps_labels_apart_data() {
    QTest::addColumn<double>("span_s");
    QTest::addColumn<int>("width_px");
    QTest::addColumn<qint64>("step");
    QTest::newRow("a minute wide") << 60.0 << 960 << qint64{10};
    QTest::newRow("an hour wide") << 3600.0 << 960 << qint64{600};
    QTest::newRow("exactly the spacing") << 900.0 << 90 << qint64{900};
    QTest::newRow("a year narrow: a week at most") << 365.0 * 86400 << 100 << qint64{604800};
  }

  void step_keeps_labels_apart() {
    QFETCH(double, span_s);
    QFETCH(int, width_px);
    QTEST(qint64{time_step_for(span_s, width_px)}, "step");
  }

  // Ticks stand on the zone's round clock times, from the first inside the span to the last
  // before its end.
  void ticks_on_round_local_times_data() {
    QTest::addColumn<QString>("begin");
    QTest::addColumn<double>("length_s");
    QTest::addColumn<int>("offset");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<QStringList>("ticks");
    QTest::newRow("half-hour zone, hours across midnight")
        << "2024-03-04 21:30:40" << 4.0 * 3600 << 19800 << qint64{3600}
        << QStringList{"2024-03-04 22:00:00", "2024-03-04 23:00:00", "2024-03-05 00:00:00",
                       "2024-03-05 01:00:00"};
    QTest::newRow("west of UTC, days at local midnight")
        << "2024-03-04 12:00:00" << 3.0 * 86400 << -10800 << qint64{86400}
        << QStringList{"2024-03-05 00:00:00", "2024-03-06 00:00:00", "2024-03-07 00:00:00"};
    QTest::newRow("begin on a tick, end on the next: begin only")
        << "2024-03-04 10:15:00" << 900.0 << 28800 << qint64{900}
        << QStringList{"2024-03-04 10:15:00"};
  }

  void ticks_on_round_local_times() {
    QFETCH(QString, begin);
    QFETCH(double, length_s);
    QFETCH(int, offset);
    QFETCH(qint64, step);
    const time_value start = local(begin.toUtf8().constData(), offset);
    const double from = static_cast<double>(start.utc_seconds);
    QStringList ticks;
    for (const std::int64_t tick : time_ticks(from, from + length_s, step, offset))
      ticks << QString::fromStdString(stamp_text({tick, offset}));
    QTEST(ticks, "ticks");
  }

  void labels_data() {
    QTest::addColumn<QString>("tick");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<QString>("label");
    QTest::newRow("seconds below a minute") << "2024-03-05 13:20:05" << qint64{5} << "13:20:05";
    QTest::newRow("a minute") << "2024-03-05 13:21:00" << qint64{60} << "13:21";
    QTest::newRow("midnight, half-hour step") << "2024-03-05 00:00:00" << qint64{1800} << "00:00";
    QTest::newRow("midnight, hour step: the date")
        << "2024-03-05 00:00:00" << qint64{3600} << "03-05";
    QTest::newRow("day step") << "2024-03-05 13:00:00" << qint64{86400} << "03-05";
  }

  // Read on the local clock of the tick's own zone, whichever zone that is.
  void labels() {
    QFETCH(QString, tick);
    QFETCH(qint64, step);
    for (const std::int32_t offset : {0, 19800, -10800}) {
      const time_value at = local(tick.toUtf8().constData(), offset);
      QTEST(QString::fromStdString(time_label(at, step)), "label");
    }
  }
};

QTEST_APPLESS_MAIN(test_time_axis)
#include "test_time_axis.moc"
