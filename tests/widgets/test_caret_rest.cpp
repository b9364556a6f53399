// The text caret's rest: blinking stops after a while without input and comes back with a key.
#include "widgets/caret_rest.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace quorvel;

class test_caret_rest : public QObject {
  Q_OBJECT

  static constexpr int desktop_blink_ms = 1000;
  static constexpr int rest_after_ms = 50;

private slots:
  void init() { QApplication::setCursorFlashTime(desktop_blink_ms); }

  void rests_and_wakes_with_input() {
    QLineEdit box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto rest = std::make_unique<caret_rest>(nullptr, rest_after_ms);
    QVERIFY(!rest->resting());
    QTRY_VERIFY(rest->resting());
    QCOMPARE(QApplication::cursorFlashTime(), 0);

    QTest::keyClick(&box, Qt::Key_A);
    QCOMPARE(QApplication::cursorFlashTime(), desktop_blink_ms);
    QCOMPARE(box.text(), QStringLiteral("a"));
    QTRY_VERIFY(rest->resting());
    QTest::mouseClick(&box, Qt::LeftButton);
    QCOMPARE(QApplication::cursorFlashTime(), desktop_blink_ms);

    QTRY_VERIFY(rest->resting());
    rest.reset();  // the desktop's blink outlives the rest
    QCOMPARE(QApplication::cursorFlashTime(), desktop_blink_ms);
  }

  void a_desktop_without_blinking_is_left_alone() {
    QApplication::setCursorFlashTime(0);
    QLineEdit box;
    box.show();
    auto rest = std::make_unique<caret_rest>(nullptr, rest_after_ms);
    QTest::keyClick(&box, Qt::Key_A);
    QCOMPARE(QApplication::cursorFlashTime(), 0);
    rest.reset();
    QCOMPARE(QApplication::cursorFlashTime(), 0);
  }
};

QTEST_MAIN(test_caret_rest)
#include "test_caret_rest.moc"
