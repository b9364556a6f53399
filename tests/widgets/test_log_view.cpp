// The probe log view as a real widget: its text, scrolling, selection and copy, colours.
#include "monitor/latency_stats.h"
#include "monitor/probe_record.h"
#include "widgets/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quorvel;

namespace {

constexpr int left_margin = 4;
constexpr int top_margin = 2;

std::string probe_line(int index) {
  return QString("2026-12-11 10:%1:%2    响应时间：%3ms")
      .arg(index / 60 % 60, 2, 10, QChar('0'))
      .arg(index % 60, 2, 10, QChar('0'))
      .arg(index % 997)
      .toStdString();
}

void append_probe_lines(log_view& view, int from, int count) {
  for (int index = from; index < from + count; ++index) view.append("\r\n" + probe_line(index));
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

void send_mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

class paint_recorder : public QObject {
public:
  explicit paint_recorder(QRegion& painted) : painted_(painted) {}

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_ += static_cast<QPaintEvent*>(event)->region();
    return false;
  }

private:
  QRegion& painted_;
};

}  // namespace

class test_log_view : public QObject {
  Q_OBJECT

  std::unique_ptr<log_view> view_;

  int line_height() const { return view_->fontMetrics().lineSpacing(); }
  // A point inside the given visible row, at x pixels from the text's left edge.
  QPoint in_row(int row, int x) const {
    return {left_margin + x, top_margin + row * line_height() + line_height() / 2};
  }

  void drag(QPoint from, QPoint to) { drag_in(*view_, from, to); }

  // What the window shows of the log's scroll bar (its backing store), not the bar painted anew.
  QImage shown_bar() const {
    const QScrollBar* bar = view_->verticalScrollBar();
    const QRect place(bar->mapTo(view_.get(), QPoint(0, 0)), bar->size());
    return view_->screen()
        ->grabWindow(view_->winId(), place.x(), place.y(), place.width(), place.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  // A plain bar of the same size, range and place, drawn whole by the style.
  QImage bar_drawn_afresh() const {
    const QScrollBar* bar = view_->verticalScrollBar();
    QScrollBar fresh(Qt::Vertical);
    fresh.resize(bar->size());
    fresh.setRange(bar->minimum(), bar->maximum());
    fresh.setPageStep(bar->pageStep());
    fresh.setValue(bar->value());
    return fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  static void drag_in(log_view& view, QPoint from, QPoint to) {
    QWidget* target = view.viewport();
    send_mouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
    send_mouse(target, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send_mouse(target, QEvent::MouseMove, to, Qt::LeftButton);
    send_mouse(target, QEvent::MouseButtonRelease, to, Qt::NoButton);
  }

private slots:
  void init() {
    view_ = std::make_unique<log_view>();
    view_->setObjectName("edit_wg_log");
    QFont font("WenQuanYi Micro Hei");
    font.setPixelSize(14);
    view_->setFont(font);
    view_->resize(495, 350);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
  }

  void cleanup() { view_.reset(); }

  void plain_text_property() {
    QCOMPARE(view_->property("plainText").toString(), QString());
    view_->append("开始进行测试...");
    view_->append("\r\n" + probe_line(0));
    view_->append("\r\n2026-12-11 10:00:01    超时或出现故障");
    view_->append("\r\n停止网络测试。");
    QCOMPARE(view_->property("plainText").toString(),
             "开始进行测试...\n" + qs(probe_line(0)) +
                 "\n2026-12-11 10:00:01    超时或出现故障\n停止网络测试。");
    view_->clear();
    QCOMPARE(view_->property("plainText").toString(), QString());
    QCOMPARE(view_->store().line_count(), std::size_t{0});
  }

  void follows_the_end_only_while_there() {
    QScrollBar* bar = view_->verticalScrollBar();
    view_->append("开始进行测试...");
    append_probe_lines(*view_, 0, 200);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // The last line is fully inside the view.
    const int rows_shown = (view_->viewport()->height() - top_margin) / line_height();
    QCOMPARE(view_->first_visible_line() + static_cast<std::size_t>(rows_shown),
             view_->store().line_count());

    // The user scrolls up to read: new lines must not move the view.
    QTest::keyClick(view_.get(), Qt::Key_PageUp);
    QTest::keyClick(view_.get(), Qt::Key_PageUp);
    const int reading_at = bar->value();
    QVERIFY(reading_at < bar->maximum());
    const int old_maximum = bar->maximum();
    append_probe_lines(*view_, 200, 30);
    QCOMPARE(bar->value(), reading_at);
    QCOMPARE(bar->maximum(), old_maximum + 30);

    // Back at the end, it follows again, also through a resize.
    QTest::keyClick(view_.get(), Qt::Key_End);
    append_probe_lines(*view_, 230, 5);
    QCOMPARE(bar->value(), bar->maximum());
    view_->resize(495, 200);
    QCOMPARE(bar->value(), bar->maximum());
    append_probe_lines(*view_, 235, 5);
    QCOMPARE(bar->value(), bar->maximum());
  }

  // Lines added while the window is hidden (in the tray) show when it comes back, at the end if
  // the view followed it and where the user was reading otherwise.
  void catches_up_when_shown_again_data() {
    QTest::addColumn<bool>("reading_above");
    QTest::newRow("following the end") << false;
    QTest::newRow("reading above") << true;
  }
  void catches_up_when_shown_again() {
    QFETCH(bool, reading_above);
    QScrollBar* bar = view_->verticalScrollBar();
    append_probe_lines(*view_, 0, 100);
    if (reading_above) QTest::keyClick(view_.get(), Qt::Key_PageUp);
    const std::size_t first_shown = view_->first_visible_line();
    view_->hide();
    append_probe_lines(*view_, 100, 50);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    const auto rows_shown =
        static_cast<std::size_t>((view_->viewport()->height() - top_margin) / line_height());
    const std::size_t lines = view_->store().line_count();
    QCOMPARE(static_cast<std::size_t>(bar->maximum()), lines - rows_shown);
    QCOMPARE(view_->first_visible_line(), reading_above ? first_shown : lines - rows_shown);
  }

  // What is repainted is also what goes to the display: a new line must not repaint the blank
  // below it or the lines above it, which an hours-long run would pay for at every probe.
  void repaints_only_the_changed_rows_data() {
    QTest::addColumn<QString>("added");
    QTest::addColumn<int>("first_row");  // of the rows that must be repainted
    QTest::addColumn<int>("last_row");
    QTest::addColumn<int>("lines_before");
    QTest::newRow("a new line") << QStringLiteral("\r\n") + qs(probe_line(3)) << 4 << 4 << 3;
    QTest::newRow("text added to the last line") << QStringLiteral("，已停止") << 3 << 3 << 3;
    QTest::newRow("both") << QStringLiteral("。\r\n停止网络测试。") << 3 << 4 << 3;
    QTest::newRow("a new line, scrolling")
        << QStringLiteral("\r\n") + qs(probe_line(100)) << 20 << 20 << 100;
  }
  void repaints_only_the_changed_rows() {
    QFETCH(QString, added);
    QFETCH(int, first_row);
    QFETCH(int, last_row);
    QFETCH(int, lines_before);
    view_->append("开始进行测试...");
    append_probe_lines(*view_, 0, lines_before);
    QRegion painted;
    paint_recorder recorder(painted);
    view_->viewport()->installEventFilter(&recorder);
    QCoreApplication::processEvents();
    painted = QRegion();
    view_->append(added.toStdString());
    QTRY_VERIFY(!painted.isEmpty());
    const QRect rows(0, top_margin + first_row * line_height(), view_->viewport()->width(),
                     (last_row - first_row + 1) * line_height());
    // A scroll moves what is shown and repaints the strips it uncovers, the top margin among them.
    const QRect top_strip(0, 0, view_->viewport()->width(), top_margin);
    QCOMPARE((painted - top_strip).boundingRect().top(), rows.top());
    QVERIFY(painted.contains(rows));
    QVERIFY((painted - top_strip).boundingRect().bottom() < rows.bottom() + line_height());
  }

  // In a long log the slider moves a pixel only every few lines: the bar repaints then, alone
  // (not the frame beneath it), and what it shows is the same as a bar drawn afresh.
  void scroll_bar_repaints_when_its_slider_moves() {
    QScrollBar* bar = view_->verticalScrollBar();
    view_->append("开始进行测试...");
    append_probe_lines(*view_, 0, 2000);
    QRegion painted;
    paint_recorder recorder(painted);
    bar->installEventFilter(&recorder);
    QRegion frame_painted;
    paint_recorder frame_recorder(frame_painted);
    view_->installEventFilter(&frame_recorder);
    int bar_paints = 0;
    for (int line = 2000; line < 2040; ++line) {
      painted = QRegion();
      append_probe_lines(*view_, line, 1);
      QCoreApplication::processEvents();
      if (!painted.isEmpty()) ++bar_paints;
    }
    QVERIFY2(bar_paints > 0 && bar_paints < 20, qPrintable(QString::number(bar_paints)));
    QVERIFY(frame_painted.isEmpty());
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(shown_bar(), bar_drawn_afresh());
  }

  // At rest the bar is drawn in layers from a kept groove: whatever the slider's length (a long
  // one is drawn in bands) and place, it shows what the style draws for a bar drawn whole.
  void scroll_bar_looks_as_the_style_draws_it_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("at_top");
    QTest::addColumn<bool>("shown_line_by_line");  // each line painted: the slider creeps
    QTest::newRow("long slider, at the end") << 24 << false << false;
    QTest::newRow("long slider, at the top") << 24 << true << false;
    QTest::newRow("mid slider, at the end") << 60 << false << false;
    QTest::newRow("short slider, at the top") << 3000 << true << false;
    QTest::newRow("short slider, at the end") << 3000 << false << false;
    QTest::newRow("slider creeping, at the end") << 90 << false << true;
    QTest::newRow("slider creeping, at the top") << 90 << true << true;
  }
  void scroll_bar_looks_as_the_style_draws_it() {
    QFETCH(int, lines);
    QFETCH(bool, at_top);
    QFETCH(bool, shown_line_by_line);
    QScrollBar* bar = view_->verticalScrollBar();
    append_probe_lines(*view_, 0, 5);
    QCoreApplication::processEvents();  // the groove is kept from here on
    if (at_top) bar->setValue(bar->minimum());
    for (int line = 5; line < lines; line += shown_line_by_line ? 1 : lines) {
      append_probe_lines(*view_, line, shown_line_by_line ? 1 : lines - 5);
      if (at_top) bar->setValue(bar->minimum());
      QCoreApplication::processEvents();
    }
    QCOMPARE(shown_bar(), bar_drawn_afresh());
  }

  void selection_and_copy() {
    view_->append("开始进行测试...");
    append_probe_lines(*view_, 0, 3);
    QApplication::clipboard()->clear();

    // From the start of row 1 to beyond the end of row 2: two whole lines.
    drag(in_row(1, 0), in_row(2, 450));
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), qs(probe_line(0)) + "\n" + qs(probe_line(1)));

    // Within one line, backwards: the date of row 3.
    const int date_width = view_->fontMetrics().horizontalAdvance("2026-12-11");
    drag(in_row(3, date_width), in_row(3, 0));
    QCOMPARE(view_->selected_text(), QString("2026-12-11"));
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("2026-12-11"));

    QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), view_->property("plainText").toString());

    // The log is read-only: typing changes nothing.
    QTest::keyClicks(view_.get(), "abc");
    QTest::keyClick(view_.get(), Qt::Key_Return);
    QTest::keyClick(view_.get(), Qt::Key_Backspace);
    QTest::keyClick(view_.get(), Qt::Key_Delete);
    QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(view_->store().line_count(), std::size_t{4});
    QCOMPARE(view_->property("plainText").toString(), QApplication::clipboard()->text());
  }

  // A run with every kind of line, shown once from the probe records and once as the texts the
  // probe cycle used to append: the same text, the same selections, the same pixels.
  void probe_lines_from_records_read_as_todays_text() {
    probe_record_list records;
    view_->attach_records(records, 1);
    log_view today;
    today.setFont(view_->font());
    today.resize(view_->size());
    today.show();
    QVERIFY(QTest::qWaitForWindowExposed(&today));
    const auto both = [&](const std::string& text) {
      view_->append(text);
      today.append(text);
    };
    both("开始进行测试...");
    const std::int32_t results[] = {0, 12, -1, 80, 81, 999, 1000, 4999, -1, 3};
    for (int index = 0; index < 40; ++index) {
      const std::int32_t result = results[index % std::size(results)];
      const time_value time{1'796'900'000 + index * 3, 8 * 3600};
      records.add(0, 5, time);  // the gateway's probe, shown in the other log
      records.add(1, result, time);
      view_->append_probe();
      today.append(log_line(stamp_text(time), result));
    }
    both("\r\n停止网络测试。");
    QCOMPARE(view_->store().line_count(), today.store().line_count());
    QCOMPARE(view_->property("plainText").toString(), today.property("plainText").toString());
    QVERIFY(view_->property("plainText").toString().endsWith("\n停止网络测试。"));
    QVERIFY(view_->property("plainText")
                .toString()
                .contains("\n2026-12-10 18:53:26    超时或出现故障\n"));

    QApplication::clipboard()->clear();
    QStringList copies;
    for (log_view* view : {view_.get(), &today}) {
      QTest::keyClick(view, Qt::Key_Home);
      drag_in(*view, in_row(0, 30), in_row(3, 120));
      QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
      copies << QApplication::clipboard()->text();
    }
    QCOMPARE(copies[0].count('\n'), 3);
    QCOMPARE(copies[0], copies[1]);
    QCOMPARE(view_->viewport()->grab().toImage(), today.viewport()->grab().toImage());
  }

  void context_menu_copy() {
    view_->append("开始进行测试...");
    append_probe_lines(*view_, 0, 2);
    drag(in_row(2, 0), in_row(2, 450));
    QApplication::clipboard()->clear();
    QStringList offered;
    QTimer::singleShot(0, [&offered] {
      QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions()) offered << action->text();
      menu->actions().first()->trigger();
      menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, in_row(2, 10),
                            view_->viewport()->mapToGlobal(in_row(2, 10)));
    QApplication::sendEvent(view_->viewport(), &event);
    QCOMPARE(offered, QStringList({"复制", "全选"}));
    QCOMPARE(QApplication::clipboard()->text(), qs(probe_line(1)));
  }

  void selection_drag_scrolls_beyond_the_edge() {
    append_probe_lines(*view_, 0, 100);
    QTest::keyClick(view_.get(), Qt::Key_Home);
    QCOMPARE(view_->first_visible_line(), std::size_t{0});
    QWidget* target = view_->viewport();
    send_mouse(target, QEvent::MouseButtonPress, in_row(1, 0), Qt::LeftButton);
    send_mouse(target, QEvent::MouseMove, QPoint(left_margin, target->height() + 20),
               Qt::LeftButton);
    QTRY_VERIFY(view_->first_visible_line() >= 3);
    send_mouse(target, QEvent::MouseButtonRelease, QPoint(left_margin, target->height() + 20),
               Qt::NoButton);
    const std::size_t first = view_->first_visible_line();
    QTest::qWait(200);
    QCOMPARE(view_->first_visible_line(), first);
    QVERIFY(view_->selected_text().startsWith(qs(probe_line(0)) + "\n" + qs(probe_line(1))));
  }

  void colours() {
    view_->append("开始进行测试...");
    append_probe_lines(*view_, 0, 2);
    const QImage image = view_->viewport()->grab().toImage();
    const QColor background(96, 96, 96);
    const QColor text(0, 255, 255);
    // Well below the three lines the view is plain background.
    QCOMPARE(image.pixelColor(image.width() - 5, image.height() - 5), background);
    QCOMPARE(image.pixelColor(image.width() / 2, top_margin + 5 * line_height()), background);
    int text_pixels = 0;
    int other_pixels = 0;
    for (int y = top_margin; y < top_margin + 3 * line_height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor colour = image.pixelColor(x, y);
        if (colour == text) ++text_pixels;
        // Anti-aliased edges lie between the two colours: no red, equal green and blue.
        else if (colour != background && !(colour.red() <= 96 && colour.green() == colour.blue()))
          ++other_pixels;
      }
    }
    QVERIFY2(text_pixels > 50, qPrintable(QString::number(text_pixels)));
    QCOMPARE(other_pixels, 0);
  }
};

QTEST_MAIN(test_log_view)
#include "test_log_view.moc"
