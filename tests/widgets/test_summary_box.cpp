// The summary box repaints only the lines a new text changed; what the window shows must still be
// the whole new text, as the box paints it afresh.
#include "widgets/fonts.h"
#include "widgets/summary_box.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

using namespace quorvel;

class test_summary_box : public QObject {
  Q_OBJECT

private slots:
  void shows_the_new_text_whole_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("line_height");  // 0: the font's own
    QTest::addColumn<int>("font_after");   // the font's new pixel size before `after`; 0: none
    const QString summary = QStringLiteral("次数: 41\n ≤80ms: 97.56%\n ≤160ms: 2.44%\n超时: 0%");
    QTest::newRow("the first line") << summary << QString(summary).replace("41", "42") << 21 << 0;
    QTest::newRow("a middle line")
        << summary << QString(summary).replace("2.44", "3.10") << 21 << 0;
    QTest::newRow("first and last")
        << summary << QString(summary).replace("41", "42").replace(": 0%", ": 1%") << 21 << 0;
    QTest::newRow("fewer lines") << summary << QStringLiteral("次数: 0") << 21 << 0;
    QTest::newRow("more lines") << QStringLiteral("次数: 0") << summary << 21 << 0;
    QTest::newRow("a line breaks in two")
        << QStringLiteral("a b\nc") << QStringLiteral("a\nb\nc") << 21 << 0;
    const QString two = summary + "\n" + summary;  // twice what the box has room for
    QTest::newRow("lines beyond the box") << two << QString(two).replace("41", "42") << 21 << 0;
    // Letters taller than the spacing reach into the next line's room.
    QTest::newRow("lines closer than letters")
        << summary << QString(summary).replace("97", "96") << 12 << 0;
    QTest::newRow("the font's spacing")
        << summary << QString(summary).replace("41", "42") << 0 << 0;
    // The lines' places are measured once per font: a new font moves them.
    QTest::newRow("a larger font")
        << summary << QString(summary).replace("2.44", "3.10") << 0 << 25;
  }
  void shows_the_new_text_whole() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, line_height);
    QFETCH(int, font_after);
    summary_box box;
    box.setFont(chinese_font(19));
    box.set_line_spacing(line_height, 2);
    box.resize(220, 100);
    box.set_plain_text(before);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QImage first = shown(box);
    if (font_after > 0) {
      box.setFont(chinese_font(font_after));
      QApplication::processEvents();
    }
    box.set_plain_text(after);
    QApplication::processEvents();
    const QImage now = shown(box);
    QVERIFY(now != first);  // the change reached the window
    QCOMPARE(now, box.grab().toImage().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(box.plain_text(), after);
  }

private:
  // What the window shows (its backing store), not the box painted anew.
  static QImage shown(summary_box& box) {
    return box.screen()
        ->grabWindow(box.winId(), 0, 0, box.width(), box.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
};

QTEST_MAIN(test_summary_box)
#include "test_summary_box.moc"
