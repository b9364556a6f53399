// The boxes the program draws itself, as a screen reader reads them through Qt's accessibility:
// the caption frame as a group box named by its caption, the counter and summary boxes as
// read-only edit boxes with their text, before and after a change; and, where a screen reader's
// bus makes Qt's accessibility active (box_accessibility_client), what the client is told of a
// change.
#include "widgets/caption_frame.h"
#include "widgets/counter_box.h"
#include "widgets/summary_box.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace quorvel;

namespace {

// One of the boxes, made alone, with the way its program sets its text.
struct box_kind {
  std::function<QWidget*()> make;
  std::function<void(QWidget*, const QString&)> set_text;
};

box_kind kind_named(const QString& name) {
  if (name == "caption frame")
    return {[] { return new caption_frame; },
            [](QWidget* box, const QString& text) {
              static_cast<caption_frame*>(box)->set_caption(text);
            }};
  if (name == "counter box")
    return {
        [] { return new counter_box; },
        [](QWidget* box, const QString& text) { static_cast<counter_box*>(box)->set_text(text); }};
  return {[] { return new summary_box; },
          [](QWidget* box, const QString& text) {
            static_cast<summary_box*>(box)->set_plain_text(text);
          }};
}

// What an accessibility client is told, copied out of each event as it is sent.
struct told {
  QAccessible::Event type;
  QString text;  // the name asked anew, the text inserted, or the new value
};

std::vector<told>* client_log = nullptr;

void record_event(QAccessibleEvent* event) {
  if (!client_log) return;
  QString text;
  if (event->type() == QAccessible::TextUpdated)
    text = static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
  else if (event->type() == QAccessible::ValueChanged)
    text = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
  else if (event->type() == QAccessible::NameChanged)
    text = event->accessibleInterface()->text(QAccessible::Name);
  client_log->push_back({event->type(), text});
}

// Reads `box` as a screen reader would: its role, read-only state and the text it shows.
void verify_read(QWidget* box, QAccessible::Role role, const QString& text) {
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(box);
  QVERIFY(read);
  QCOMPARE(read->role(), role);
  if (role == QAccessible::Grouping) {
    QCOMPARE(read->text(QAccessible::Name), text);
    return;
  }
  QVERIFY(read->state().readOnly);
  QVERIFY(!read->state().editable);
  QCOMPARE(read->text(QAccessible::Value), text);
  QAccessibleTextInterface* characters = read->textInterface();
  QVERIFY(characters);
  QCOMPARE(characters->characterCount(), int(text.size()));
  QCOMPARE(characters->text(0, characters->characterCount()), text);
}

}  // namespace

class test_box_accessibility : public QObject {
  Q_OBJECT

private slots:
  void cleanup() {
    QAccessible::installUpdateHandler(nullptr);
    client_log = nullptr;
  }

  void read_as_the_control_it_stands_for_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("multi_line");
    QTest::newRow("caption frame")
        << "caption frame" << int(QAccessible::Grouping) << QStringLiteral("网关 127.0.0.1")
        << QStringLiteral("网关 127.0.0.1 (已停止)") << false;
    QTest::newRow("counter box") << "counter box" << int(QAccessible::EditableText) << "0"
                                 << "86400" << false;
    QTest::newRow("summary box") << "summary box" << int(QAccessible::EditableText)
                                 << QStringLiteral("次数: 0")
                                 << QStringLiteral("次数: 41\n ≤80ms: 97.56%\n超时: 0%") << true;
  }
  void read_as_the_control_it_stands_for() {
    QFETCH(QString, kind);
    QFETCH(int, role);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, multi_line);
    const box_kind made = kind_named(kind);
    std::unique_ptr<QWidget> box(made.make());
    made.set_text(box.get(), first);
    verify_read(box.get(), QAccessible::Role(role), first);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(QAccessible::queryAccessibleInterface(box.get())->state().multiLine, multi_line);
    // Read once already: the interface Qt keeps must follow the box, not a copy.
    made.set_text(box.get(), second);
    verify_read(box.get(), QAccessible::Role(role), second);
  }

  // An active client hears of each change with its new text; a repeated text is no change.
  void an_active_client_is_told_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("events");
    QTest::newRow("caption frame") << "caption frame" << QList<int>{QAccessible::NameChanged};
    QTest::newRow("counter box") << "counter box"
                                 << QList<int>{QAccessible::TextUpdated, QAccessible::ValueChanged};
    QTest::newRow("summary box") << "summary box"
                                 << QList<int>{QAccessible::TextUpdated, QAccessible::ValueChanged};
  }
  void an_active_client_is_told() {
    QFETCH(QString, kind);
    QFETCH(QList<int>, events);
    const box_kind made = kind_named(kind);
    std::unique_ptr<QWidget> box(made.make());
    made.set_text(box.get(), QStringLiteral("1"));
    // Asking the session bus for the accessibility bus starts it; Qt's bridge then turns active.
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(),
                              "no accessibility bus on the session bus (at-spi2-core)", 10000);
    std::vector<told> log;
    client_log = &log;
    QAccessible::installUpdateHandler(record_event);
    made.set_text(box.get(), QStringLiteral("2"));
    made.set_text(box.get(), QStringLiteral("2"));
    QCOMPARE(log.size(), std::size_t(events.size()));
    for (qsizetype i = 0; i < events.size(); ++i) {
      QCOMPARE(int(log[i].type), events[i]);
      QCOMPARE(log[i].text, QStringLiteral("2"));
    }
  }
};

QTEST_MAIN(test_box_accessibility)
#include "test_box_accessibility.moc"
