// The counter box looks like the read-only, centred line edit it stands in for, and copies its
// figure from its context menu.
#include "widgets/counter_box.h"
#include "widgets/fonts.h"

#include "widget_driving.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPalette>
#include <QTest>

using namespace quorvel;

class test_counter_box : public QObject {
  Q_OBJECT

private slots:
  void looks_like_a_read_only_line_edit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("zero") << "0" << 60;
    QTest::newRow("odd width") << "7" << 61;
    QTest::newRow("a day of probes") << "86400" << 60;
    QTest::newRow("largest") << "2147483647" << 60;  // wider than the box: clipped alike
  }
  void looks_like_a_read_only_line_edit() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QWidget window;
    QPalette colours = window.palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    window.setPalette(colours);
    window.resize(2 * width + 30, 40);
    QLineEdit edit(&window);
    edit.setReadOnly(true);
    edit.setFocusPolicy(Qt::NoFocus);  // the box takes no focus, so no focus frame
    edit.setAlignment(Qt::AlignCenter);
    edit.setText(text);
    edit.setGeometry(10, 8, width, 24);
    counter_box box(&window);
    box.set_text(QStringLiteral("1"));  // a figure before, as in a run
    box.set_text(text);
    box.setGeometry(20 + width, 8, width, 24);
    window.setFont(chinese_font(14));  // after the figure, as the main window sets its font
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Both as the window shows them, corners included.
    const QImage expected = window.grab(edit.geometry()).toImage();
    QCOMPARE(window.grab(box.geometry()).toImage(), expected);
    QCOMPARE(box.property("text").toString(), text);
  }

  void copies_its_figure() {
    counter_box box;
    box.resize(60, 24);
    QVERIFY(!testing::pick_context_item(&box, QStringLiteral("复制")));  // nothing to copy yet
    box.set_text(QStringLiteral("1234"));
    QApplication::clipboard()->clear();
    QVERIFY(testing::pick_context_item(&box, QStringLiteral("复制")));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1234"));
  }
};

QTEST_MAIN(test_counter_box)
#include "test_counter_box.moc"
