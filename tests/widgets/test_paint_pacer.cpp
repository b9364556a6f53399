// Paint pacing: one channel's result waits for the other's, and both are painted in one cycle;
// input, a blinking caret, the end of the run and the hold limit let a held repaint through.
#include "widgets/paint_pacer.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// Counts the events of one type that reach an object past the filters installed before it.
class event_counter : public QObject {
public:
  event_counter(QObject* watched, QEvent::Type type) : type_(type) {
    watched->installEventFilter(this);
  }
  int count = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++count;
    return false;
  }

private:
  QEvent::Type type_;
};

// A window with one display per channel and a line edit, its repaints paced. The pacer's filter
// is installed after the cycle counter's, so it sees each repaint request first and the counter
// only counts the requests it lets through: the window's paint cycles.
struct paced_window {
  explicit paced_window(std::chrono::milliseconds hold_limit)
      : pacer(std::make_unique<paint_pacer>(nullptr, hold_limit)) {
    auto* layout = new QVBoxLayout(&window);
    for (std::size_t channel = 0; channel < displays.size(); ++channel) {
      displays[channel] = new QWidget;
      displays[channel]->setMinimumSize(100, 20);
      layout->addWidget(displays[channel]);
      paints[channel] = std::make_unique<event_counter>(displays[channel], QEvent::Paint);
    }
    edit = new QLineEdit;
    layout->addWidget(edit);
    window.show();
    cycles = std::make_unique<event_counter>(&window, QEvent::UpdateRequest);
    pacer->watch(&window);
    pacer->set_run_going(true);
  }

  // A result changes its channel's display, then the pacer hears of it, as after a tick.
  void result(std::size_t channel) {
    displays[channel]->update();
    pacer->result_arrived(channel);
  }
  void settle() {
    for (auto& paint : paints) paint->count = 0;
    cycles->count = 0;
    QCoreApplication::processEvents();
  }

  QWidget window;
  std::array<QWidget*, 2> displays{};
  std::array<std::unique_ptr<event_counter>, 2> paints;
  QLineEdit* edit = nullptr;
  std::unique_ptr<event_counter> cycles;
  std::unique_ptr<paint_pacer> pacer;
};

constexpr auto never = std::chrono::milliseconds(600'000);  // longer than any test waits

using step = std::function<void(paced_window&)>;

}  // namespace

class test_paint_pacer : public QObject {
  Q_OBJECT

private slots:
  void init() { QApplication::setCursorFlashTime(0); }

  void both_results_share_one_paint_cycle() {
    paced_window paced(never);
    QVERIFY(QTest::qWaitForWindowExposed(&paced.window));
    paced.settle();

    paced.result(0);
    QCoreApplication::processEvents();
    QVERIFY(paced.pacer->holding(&paced.window));
    QCOMPARE(paced.paints[0]->count, 0);

    paced.result(1);
    QTRY_COMPARE(paced.paints[1]->count, 1);
    QCOMPARE(paced.paints[0]->count, 1);
    QCOMPARE(paced.cycles->count, 1);
    QVERIFY(!paced.pacer->holding(&paced.window));

    // The next pair is held again, in whichever order it comes.
    paced.settle();
    paced.result(1);
    QCoreApplication::processEvents();
    QCOMPARE(paced.paints[1]->count, 0);
    paced.result(0);
    QTRY_COMPARE(paced.cycles->count, 1);
    QCOMPARE(paced.paints[0]->count, 1);
    QCOMPARE(paced.paints[1]->count, 1);
  }

  // A held repaint goes through without the other channel's result.
  void a_held_repaint_is_let_through_data() {
    QTest::addColumn<step>("release");
    QTest::addColumn<bool>("short_limit");
    QTest::newRow("the hold limit") << step([](paced_window&) {}) << true;
    QTest::newRow("the same channel's next result")
        << step([](paced_window& paced) { paced.result(0); }) << false;
    QTest::newRow("the run winds down")
        << step([](paced_window& paced) { paced.pacer->set_run_going(false); }) << false;
    QTest::newRow("a key") << step([](paced_window& paced) {
      QTest::keyClick(paced.edit, Qt::Key_A);
    }) << false;
    QTest::newRow("the pointer") << step([](paced_window& paced) {
      QTest::mouseMove(paced.displays[1], QPoint(5, 5));
      QTest::mouseClick(paced.displays[1], Qt::LeftButton);
    }) << false;
  }

  void a_held_repaint_is_let_through() {
    QFETCH(step, release);
    QFETCH(bool, short_limit);
    paced_window paced(short_limit ? 200ms : never);
    QVERIFY(QTest::qWaitForWindowExposed(&paced.window));
    paced.settle();
    paced.result(0);
    QCoreApplication::processEvents();
    QCOMPARE(paced.paints[0]->count, 0);
    release(paced);
    QTRY_COMPARE(paced.paints[0]->count, 1);
    QVERIFY(!paced.pacer->holding(&paced.window));
  }

  // Repaints that are not one channel's result in a run are never held.
  void nothing_else_is_held_data() {
    QTest::addColumn<step>("before");
    QTest::newRow("no run") << step([](paced_window& paced) { paced.pacer->set_run_going(false); });
    QTest::newRow("a blinking caret") << step([](paced_window& paced) {
      QApplication::setCursorFlashTime(1000);
      paced.window.activateWindow();
      paced.edit->setFocus();
      QVERIFY(QTest::qWaitForWindowActive(&paced.window));
    });
  }

  void nothing_else_is_held() {
    QFETCH(step, before);
    paced_window paced(never);
    QVERIFY(QTest::qWaitForWindowExposed(&paced.window));
    before(paced);
    paced.settle();
    paced.result(0);
    QTRY_COMPARE(paced.paints[0]->count, 1);
    QVERIFY(!paced.pacer->holding(&paced.window));

    // Nor a repaint of anything else while no result came.
    paced.displays[1]->update();
    QTRY_COMPARE(paced.paints[1]->count, 1);
  }

  // The floating window closed while a repaint of it is held: the release skips it.
  void a_window_destroyed_while_held_is_skipped() {
    paced_window paced(never);
    auto second = std::make_unique<QWidget>();
    second->resize(50, 50);
    second->show();
    QVERIFY(QTest::qWaitForWindowExposed(&paced.window));
    QVERIFY(QTest::qWaitForWindowExposed(second.get()));
    paced.pacer->watch(second.get());
    paced.settle();
    paced.result(0);
    second->update();
    QCoreApplication::processEvents();
    QVERIFY(paced.pacer->holding(&paced.window));
    QVERIFY(paced.pacer->holding(second.get()));
    second.reset();
    paced.result(1);
    QTRY_COMPARE(paced.paints[0]->count, 1);
  }
};

QTEST_MAIN(test_paint_pacer)
#include "test_paint_pacer.moc"
