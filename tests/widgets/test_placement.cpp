// Where a window's frame is centred on its screen's free area.
#include "widgets/placement.h"

#include <QTest>

using namespace quorvel;

class test_placement : public QObject {
  Q_OBJECT

private slots:
  void centred_frame_origin_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("origin");
    const QRect full(0, 0, 1920, 1080);
    const QRect below_panel(0, 30, 1920, 1050);
    QTest::newRow("smaller") << QSize(1020, 692) << full << QPoint(450, 194);
    QTest::newRow("below a panel") << QSize(1020, 692) << below_panel << QPoint(450, 209);
    QTest::newRow("odd leftover") << QSize(1021, 693) << full << QPoint(449, 193);
    QTest::newRow("second screen")
        << QSize(661, 501) << QRect(1920, 0, 1280, 1024) << QPoint(2229, 261);
    QTest::newRow("as large") << QSize(1920, 1050) << below_panel << QPoint(0, 30);
    QTest::newRow("too tall") << QSize(1020, 1342) << below_panel << QPoint(450, 30);
    QTest::newRow("too wide") << QSize(2036, 692) << below_panel << QPoint(0, 209);
    QTest::newRow("larger") << QSize(2036, 1342) << below_panel << QPoint(0, 30);
    QTest::newRow("larger, screen not at 0")
        << QSize(2036, 1342) << QRect(-1280, 100, 1280, 900) << QPoint(-1280, 100);
  }

  void centred_frame_origin() {
    QFETCH(QSize, frame);
    QFETCH(QRect, area);
    QFETCH(QPoint, origin);
    QCOMPARE(quorvel::centred_frame_origin(frame, area), origin);
  }
};

QTEST_MAIN(test_placement)
#include "test_placement.moc"
