// The latency chart through the real windows: opened from a log's menu during a scripted run, it
// follows the run, keeps the user's view, shows a probe under the pointer, draws the stretches not
// monitored as grey bands and saves a PNG.
#include "chart_pixels.h"
#include "hosted_main_window.h"
#include "monitor/latency_stats.h"
#include "monitor/tick_gap.h"
#include "ui/chart_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <array>
#include <atomic>
#include <memory>

using namespace quorvel;
using quorvel::testing::band_pixels_between;
using quorvel::testing::grey_count;

namespace {

// Per target, answers from 20 to 60 ms and every fifth probe lost; nothing is sent anywhere.
channel_probe scripted_prober(std::shared_ptr<std::array<std::atomic<int>, 2>> calls) {
  return [calls](const std::string& host, int, const probe_cancel&) -> std::int32_t {
    const int call = (*calls)[host == "127.0.0.5" ? 0 : 1]++;
    return call % 5 == 4 ? -1 : 20 + call * 7 % 41;
  };
}

// Picks `text` from the next popup menu.
void pick_from_next_menu(const QString& text) {
  QTimer::singleShot(50, [text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      if (action->text() == text) {
        menu->close();
        action->trigger();
        return;
      }
    }
    menu->close();
  });
}

void open_context_menu(QWidget* target, QPoint at) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
  QApplication::sendEvent(target, &event);
}

bool has_colour(const QImage& image, QRgb colour) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((line[x] & 0xffffff) == (colour & 0xffffff)) return true;
    }
  }
  return false;
}

QImage top_half(const QImage& image) { return image.copy(0, 0, image.width(), image.height() / 2); }

// Counts the paint events of the widget it filters.
class paint_counter : public QObject {
public:
  explicit paint_counter(int& paints) : paints_(paints) {}

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints_;
    return false;
  }

private:
  int& paints_;
};

}  // namespace

class test_chart_window : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<main_window> window_;

  template <class Widget = QWidget>
  Widget* find(const char* name) {
    return window_->findChild<Widget*>(QString::fromUtf8(name));
  }

  chart_window* chart() {
    return window_->findChild<chart_window*>(QString(), Qt::FindDirectChildrenOnly);
  }
  QWidget* plot() { return chart()->findChild<QWidget*>(QStringLiteral("chart_plot")); }

  int probe_lines(const char* log) {
    return static_cast<int>(find(log)->property("plainText").toString().count('\n'));
  }

  void open_chart_from_log(const char* log) {
    QWidget* view = find(log);
    QWidget* viewport = view->findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
    pick_from_next_menu(QStringLiteral("延迟曲线…"));
    open_context_menu(viewport ? viewport : view, {20, 20});
    QTRY_VERIFY(chart() && chart()->isVisible());
  }

  QImage plot_image() { return plot()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    auto calls = std::make_shared<std::array<std::atomic<int>, 2>>();
    hosted_window_setup setup{
        dir_->filePath(QStringLiteral("ini.ini")).toStdString(), scripted_prober(calls), {}};
    window_ = std::make_unique<hosted_main_window>(std::move(setup));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    find<QLineEdit>("编辑框")->setText(QStringLiteral("127.0.0.5"));
  }

  void cleanup() {
    chart_window::set_image_path_chooser({});
    window_.reset();
  }

  void opens_from_either_log_and_once() {
    open_chart_from_log("edit_wg_log");
    chart_window* first = chart();
    QCOMPARE(first->objectName(), QStringLiteral("win_chart"));
    QCOMPARE(first->windowTitle(), QStringLiteral("延迟曲线"));
    QCOMPARE(first->parentWidget(), window_.get());
    open_chart_from_log("edit_ww_log");
    QCOMPARE(chart(), first);
    window_->show_chart();
    QCOMPARE(window_->findChildren<chart_window*>().size(), 1);

    QTest::keyClick(first, Qt::Key_Escape);
    QTRY_VERIFY(!chart());
    window_->show_chart();
    QVERIFY(chart());
    window_->close();
    QTRY_VERIFY(!chart());
  }

  void follows_the_run_and_keeps_a_zoomed_view() {
    QTest::mouseClick(find<QPushButton>("btn_start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(probe_lines("edit_wg_log") >= 3 && probe_lines("edit_ww_log") >= 3,
                             10000);
    open_chart_from_log("edit_wg_log");
    QVERIFY(chart()->follows_end());
    const double end_before = chart()->view_span().end;
    const int lines = probe_lines("edit_wg_log");
    QTRY_VERIFY_WITH_TIMEOUT(probe_lines("edit_wg_log") >= lines + 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chart()->view_span().end >= end_before + 2.0, 3000);
    // The gateway's fifth probe is lost: waited for by its log line, not by a count of lines
    // (a busy machine's late tick adds a line of its own), and then until the view, refreshed once
    // a second, has moved on past it.
    QTRY_VERIFY_WITH_TIMEOUT(find("edit_wg_log")
                                 ->property("plainText")
                                 .toString()
                                 .contains(QStringLiteral("超时或出现故障")),
                             15000);
    const double end_at_loss = chart()->view_span().end;
    QTRY_VERIFY_WITH_TIMEOUT(chart()->view_span().end >= end_at_loss + 2.0, 5000);

    // The pictures of both panes: the line in each channel's colour, and the losses in red.
    const QImage image = plot_image();
    QVERIFY(has_colour(top_half(image), qRgb(0x20, 0x60, 0xc0)));
    QVERIFY(has_colour(image.copy(0, image.height() / 2, image.width(), image.height() / 2),
                       qRgb(0x00, 0x80, 0x60)));
    QVERIFY(has_colour(top_half(image), qRgb(0xff, 0x00, 0x00)));

    // A zoom around the pointer: the time under it stays, and the view no longer moves.
    const time_span before = chart()->view_span();
    const QPointF at(plot()->width() / 2.0, plot()->height() / 4.0);
    QWheelEvent wheel(at, plot()->mapToGlobal(at), {}, {0, 240}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot(), &wheel);
    const time_span zoomed = chart()->view_span();
    QVERIFY(!chart()->follows_end());
    QVERIFY(zoomed.end - zoomed.begin < before.end - before.begin);
    const int zoomed_lines = probe_lines("edit_wg_log");
    QTRY_VERIFY_WITH_TIMEOUT(probe_lines("edit_wg_log") >= zoomed_lines + 2, 10000);
    QTest::qWait(1100);
    QCOMPARE(chart()->view_span().begin, zoomed.begin);
    QCOMPARE(chart()->view_span().end, zoomed.end);

    // A drag pans by the distance moved.
    QTest::mousePress(plot(), Qt::LeftButton, {}, QPoint(300, 50));
    QTest::mouseMove(plot(), QPoint(200, 50));
    QTest::mouseRelease(plot(), Qt::LeftButton, {}, QPoint(200, 50));
    QVERIFY(chart()->view_span().begin > zoomed.begin);

    // A range button follows the end again.
    QTest::mouseClick(chart()->findChild<QPushButton*>(QStringLiteral("btn_5min")), Qt::LeftButton);
    QVERIFY(chart()->follows_end());
    QCOMPARE(chart()->view_span().end - chart()->view_span().begin, 300.0);
    QTest::mouseClick(chart()->findChild<QPushButton*>(QStringLiteral("btn_hour")), Qt::LeftButton);
    QCOMPARE(chart()->view_span().end - chart()->view_span().begin, 3600.0);
    QTest::mouseClick(chart()->findChild<QPushButton*>(QStringLiteral("btn_all")), Qt::LeftButton);
    QVERIFY(chart()->follows_end());
  }

  void hover_shows_the_probe_as_the_log_writes_it() {
    QTest::mouseClick(find<QPushButton>("btn_start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(probe_lines("edit_ww_log") >= 4, 10000);
    QTest::mouseClick(find<QPushButton>("btn_stop"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>("btn_start")->isEnabled(), 10000);
    window_->show_chart();
    // Near the end of the lower pane, where the last of the external host's probes lie.
    const QPointF at(plot()->width() - 20, plot()->height() * 3 / 4);
    QMouseEvent move(QEvent::MouseMove, at, plot()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot(), &move);
    const QString shown = chart()->hover_text();
    QVERIFY(!shown.isEmpty());
    const QStringList lines = find("edit_ww_log")->property("plainText").toString().split('\n');
    QVERIFY2(lines.contains(shown), qPrintable(shown));

    // The run's probes in shown order give each log's probe lines, between its start and stop
    // lines.
    std::array<QStringList, 2> shown_lines;
    window_->host().session().probe_records().for_each_shown(
        [&](std::size_t channel, std::string_view stamp, std::int32_t result) {
          shown_lines.at(channel) << QString::fromStdString(log_line(stamp, result).substr(2));
        });
    for (const auto& [channel, log] : {std::pair{0, "edit_wg_log"}, std::pair{1, "edit_ww_log"}}) {
      const QStringList log_lines = find(log)->property("plainText").toString().split('\n');
      QCOMPARE(log_lines.mid(1, log_lines.size() - 2),
               shown_lines.at(static_cast<std::size_t>(channel)));
    }
  }

  void threshold_dashed_while_recorded() {
    QTest::mouseClick(find<QPushButton>("btn_start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(probe_lines("edit_wg_log") >= 2, 10000);
    window_->show_chart();
    const QRgb threshold = qRgb(0xc0, 0x80, 0x00);
    QVERIFY(!has_colour(plot_image(), threshold));
    find<QCheckBox>("选择框_wg_ping")->setChecked(true);
    chart()->refresh();
    const QImage image = plot_image();
    QVERIFY(has_colour(top_half(image), threshold));
    QVERIFY(!has_colour(image.copy(0, image.height() / 2, image.width(), image.height() / 2),
                        threshold));
  }

  // Probes before and after a sleep: in both panes the sleep's columns are grey from top to
  // bottom (nothing drawn across them) and the columns around it have none of that grey.
  void a_sleep_between_probes_is_a_grey_band() {
    constexpr std::int64_t start = 1'796'983'200;
    constexpr std::int32_t offset = 8 * 3600;
    probe_record_list records;
    for (const std::int64_t second : {0, 1, 2, 29, 30, 90, 91, 118, 119}) {
      for (std::size_t channel = 0; channel < probe_channel_count; ++channel)
        records.add(channel, static_cast<std::int32_t>(20 + second % 40), {start + second, offset});
    }
    const std::vector<run_event> events{{{start + 40, offset}, run_event_kind::sleep, {}},
                                        {{start + 80, offset}, run_event_kind::wake, {}}};
    chart_source source;
    source.records = &records;
    source.unmonitored = [&events] { return unmonitored_stretches(events, {start + 120, offset}); };
    chart_window chart(nullptr, std::move(source));
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QImage image = chart.findChild<QWidget*>(QStringLiteral("chart_plot"))
                             ->grab()
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const time_span span = chart.view_span();
    for (const int pane : {0, 1}) {
      const grey_count slept = band_pixels_between(image, pane, span, start + 40, start + 80);
      QVERIFY(slept.all > 0);
      QCOMPARE(slept.grey, slept.all);
      QCOMPARE(band_pixels_between(image, pane, span, span.begin - 60, start + 40).grey, 0);
      QCOMPARE(band_pixels_between(image, pane, span, start + 80, span.end + 60).grey, 0);
    }
  }

  // A refresh redraws only when a probe, a threshold or a stretch not monitored is new: the
  // chart of a stopped run, left open, paints nothing.
  void refreshes_redraw_only_what_is_new() {
    constexpr std::int64_t start = 1'796'983'200;
    probe_record_list records;
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel)
      records.add(channel, 20, {start, 0});
    std::optional<std::int32_t> threshold;
    std::vector<run_event> events;
    chart_source source;
    source.records = &records;
    source.high_ping_threshold = [&threshold](std::size_t) { return threshold; };
    source.unmonitored = [&events] { return unmonitored_stretches(events, {start + 60, 0}); };
    chart_window chart(nullptr, std::move(source));
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QWidget* plot = chart.findChild<QWidget*>(QStringLiteral("chart_plot"));
    int paints = 0;
    paint_counter counter(paints);
    plot->installEventFilter(&counter);
    const auto paints_after_refresh = [&] {
      paints = 0;
      chart.refresh();
      QCoreApplication::processEvents();
      return paints;
    };
    paints_after_refresh();  // the first refresh after opening may redraw
    QCOMPARE(paints_after_refresh(), 0);
    records.add(0, 30, {start + 1, 0});
    QCOMPARE(paints_after_refresh(), 1);
    QCOMPARE(paints_after_refresh(), 0);
    threshold = 500;
    QCOMPARE(paints_after_refresh(), 1);
    events.push_back({{start + 10, 0}, run_event_kind::sleep, {}});
    QCOMPARE(paints_after_refresh(), 1);
    QCOMPARE(paints_after_refresh(), 0);
  }

  // A sleep the run notes (found as a late tick) shows in the open chart at its next refresh and
  // in one opened after it.
  void a_sleep_noted_by_the_run_is_a_grey_band() {
    QTest::mouseClick(find<QPushButton>("btn_start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(probe_lines("edit_wg_log") >= 2 && probe_lines("edit_ww_log") >= 2,
                             10000);
    window_->show_chart();
    QTest::mouseClick(chart()->findChild<QPushButton*>(QStringLiteral("btn_hour")), Qt::LeftButton);
    for (const int pane : {0, 1}) {
      const grey_count before =
          band_pixels_between(plot_image(), pane, chart()->view_span(),
                              chart()->view_span().begin - 60, chart()->view_span().end + 60);
      QVERIFY(before.all > 0);
      QCOMPARE(before.grey, 0);
    }

    const tick_clocks due = read_tick_clocks();
    QVERIFY(window_->host().session().check_gap(
        due, {due.monotonic_ns, due.boottime_ns + 100'000'000'000}));
    const std::vector<run_event>& events = window_->host().session().run_events();
    const auto sleep = std::find_if(events.begin(), events.end(), [](const run_event& event) {
      return event.kind == run_event_kind::sleep;
    });
    QVERIFY(sleep != events.end());
    const auto slept_from = static_cast<double>(sleep->time.utc_seconds);
    const auto first_probe =
        static_cast<double>(window_->host().session().probe_records().at(0).time.utc_seconds);
    QVERIFY(first_probe - slept_from > 60);  // columns of the band with no probe in them

    const auto verify_band = [&] {
      const QImage image = plot_image();
      const time_span span = chart()->view_span();
      for (const int pane : {0, 1}) {
        const grey_count slept = band_pixels_between(image, pane, span, slept_from, first_probe);
        QVERIFY(slept.all > 0);
        QCOMPARE(slept.grey, slept.all);
        QCOMPARE(band_pixels_between(image, pane, span, span.begin - 60, slept_from).grey, 0);
      }
    };
    chart()->refresh();
    verify_band();
    QTest::keyClick(chart(), Qt::Key_Escape);
    QTRY_VERIFY(!chart());
    window_->show_chart();
    QTest::mouseClick(chart()->findChild<QPushButton*>(QStringLiteral("btn_hour")), Qt::LeftButton);
    verify_band();
  }

  void saves_a_png() {
    QTest::mouseClick(find<QPushButton>("btn_start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(probe_lines("edit_wg_log") >= 2, 10000);
    window_->show_chart();
    const QString path = dir_->filePath(QStringLiteral("chart.png"));
    chart_window::set_image_path_chooser([path](QWidget*) { return path; });
    pick_from_next_menu(QStringLiteral("保存图片…"));
    open_context_menu(plot(), {100, 100});
    QTRY_VERIFY(QFile::exists(path));
    const QImage saved(path);
    QCOMPARE(saved.size(), plot()->size() * plot()->devicePixelRatio());
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 2);  // the settings and the picture
  }

  void a_failed_save_says_so() {
    window_->show_chart();
    const QString path = dir_->filePath(QStringLiteral("no such folder/chart.png"));
    QString message;
    QTimer::singleShot(100, [&message] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        message = box->text();
        box->close();
      }
    });
    QVERIFY(!chart()->save_image(path));
    QVERIFY2(message.startsWith(QStringLiteral("图片没有保存到 ")) && message.contains(path),
             qPrintable(message));
    QVERIFY(!QFile::exists(path));
  }
};

QTEST_MAIN(test_chart_window)
#include "test_chart_window.moc"
