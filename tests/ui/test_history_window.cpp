// The history window through its real widgets: the list of stored runs (stopped, ended
// abnormally, live) with their figures, the chart of a past run with its sleep as a grey band, the
// three exports from the stored run, deleting a run, and the writer's problem line.
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>

#include "../history/history_script.h"
#include "chart_pixels.h"
#include "gui_driving.h"
#include "history/history_reader.h"
#include "history/history_writer.h"
#include "ui/chart_window.h"
#include "ui/history_window.h"

using namespace quorvel;
using quorvel::testing::scripted_probe;
using quorvel::testing::when_shown;

namespace {

constexpr std::int64_t base_utc = 1'780'000'000;

QByteArray file_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void feed(history::writer& history, const std::vector<scripted_probe>& probes) {
  for (const scripted_probe& p : probes) history.probe(p.channel, p.time, p.result);
}

}  // namespace

class test_history_window : public QObject {
  Q_OBJECT

  QTemporaryDir folder_;
  std::string path_;
  std::vector<scripted_probe> stopped_probes_;
  std::unique_ptr<history::writer> live_;
  std::string problem_;
  std::unique_ptr<QWidget> owner_;
  history_window* window_ = nullptr;

  QTableWidget* table() { return window_->findChild<QTableWidget*>("tbl_history_runs"); }
  QPushButton* button(const char* name) { return window_->findChild<QPushButton*>(name); }
  QString cell(int row, int column) { return table()->item(row, column)->text(); }
  int chart_count() {
    int count = 0;
    for (auto* chart : owner_->findChildren<chart_window*>())
      count += chart->objectName() == "win_chart_run" && chart->isVisible();
    return count;
  }
  void select(int row) {
    table()->selectRow(row);
    QVERIFY(!table()->selectedItems().isEmpty());
  }
  void reload() {
    QSignalSpy shown(window_, &history_window::list_shown);
    window_->reload();
    QVERIFY(shown.wait(30000));
  }
  QString choose_file(const QString& name) {
    const QString path = folder_.filePath(name);
    when_shown<QFileDialog>(QStringLiteral("dlg_export"), [path](QFileDialog* dialog) {
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();
    });
    return path;
  }

private slots:
  void initTestCase() {
    path_ = folder_.filePath("history.sqlite").toStdString();
    stopped_probes_ = testing::scripted_probes(base_utc, 300);
    {
      history::writer setup(path_, 0);
      record_options options{};
      options[0][0] = {true, 80, 0};
      setup.run_started({base_utc, 8 * 3600}, "127.0.0.1", "127.0.0.2", options, false);
      feed(setup, stopped_probes_);
      setup.event({{base_utc + 60, 8 * 3600}, run_event_kind::sleep, {}});
      setup.event({{base_utc + 90, 8 * 3600}, run_event_kind::wake, {}});
      setup.episode_recorded(0, episode_kind::timeout, {base_utc + 20, 8 * 3600}, 6000);
      setup.episode_recorded(1, episode_kind::high_ping, {base_utc + 30, 8 * 3600}, 1500);
      setup.run_ended({base_utc + 200, 9 * 3600}, run_end_kind::stopped);
      // A run that never wrote its end.
      setup.run_started({base_utc + 1000, 8 * 3600}, "127.0.0.3", "127.0.0.4", {}, false);
      feed(setup, testing::scripted_probes(base_utc + 1000, 40));
      QVERIFY(setup.close());
    }
    live_ = std::make_unique<history::writer>(path_, 0);
    live_->run_started({base_utc + 5000, 8 * 3600}, "127.0.0.5", "127.0.0.6", {}, false);
    feed(*live_, testing::scripted_probes(base_utc + 5000, 10));
    QTRY_VERIFY_WITH_TIMEOUT(live_->live_run_id() != 0, 30000);

    owner_ = std::make_unique<QWidget>();
    owner_->setObjectName("win_main");
    owner_->show();
    history_access access{path_, [this] { return problem_; }, {}};
    window_ = show_history_window(owner_.get(), access);
    QVERIFY(window_ != nullptr);
    QCOMPARE(window_->objectName(), QString("win_history"));
    QCOMPARE(window_->windowTitle(), QString("历史记录"));
    reload();
    QCOMPARE(show_history_window(owner_.get(), access), window_);  // one window at most
  }

  void cleanupTestCase() {
    owner_.reset();
    if (live_) live_->close();
  }

  void lists_runs_newest_first() {
    QCOMPARE(table()->rowCount(), 3);
    QStringList headers;
    for (int column = 0; column < table()->columnCount(); ++column)
      headers << table()->horizontalHeaderItem(column)->text();
    QCOMPARE(headers, QStringList({"开始时间", "时长", "网关地址", "外网地址", "网关丢包",
                                   "外网丢包", "中断次数", "最长中断", "结束方式"}));
    QCOMPARE(cell(0, 8), QString("运行中"));
    QCOMPARE(cell(1, 8), QString("未正常结束"));
    QCOMPARE(cell(2, 8), QString("停止"));
    QCOMPARE(cell(2, 0), QString::fromStdString(stamp_text({base_utc, 8 * 3600})));
    QCOMPARE(cell(2, 1), QString("0:03:20"));
    QCOMPARE(cell(2, 2), QString("127.0.0.1"));
    QCOMPARE(cell(2, 3), QString("127.0.0.2"));
    const history::run_figures figures =
        testing::brute_force_figures(stopped_probes_, base_utc + 200);
    QCOMPARE(cell(2, 4), QString("%1 (%2%)")
                             .arg(figures.lost[0])
                             .arg(100.0 * figures.lost[0] / figures.probes[0], 0, 'f', 2));
    QCOMPARE(cell(2, 6), QString::number(figures.outages));
    // An abnormal run ends at its last stored probe: 40 probes, two a second.
    QCOMPARE(cell(1, 1), QString("0:00:19"));
  }

  void live_run_cannot_be_deleted() {
    select(0);
    QVERIFY(button("btn_history_chart")->isEnabled());
    QVERIFY(!button("btn_history_delete")->isEnabled());
    select(2);
    QVERIFY(button("btn_history_delete")->isEnabled());
  }

  // One win_chart_run at most: a second request shows the newly chosen run in it.
  void chart_of_a_past_run() {
    select(2);
    QTest::mouseClick(button("btn_history_chart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(chart_count(), 1, 30000);
    auto* chart = owner_->findChild<chart_window*>("win_chart_run");
    QVERIFY(chart->windowTitle().contains(cell(2, 0)));
    const time_span span = chart->view_span();
    QVERIFY(span.begin <= base_utc && span.end >= base_utc + 149);
    // Its sleep is a grey band behind the curves, and nothing else is that grey.
    const QImage image = chart->findChild<QWidget*>("chart_plot")
                             ->grab()
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    for (const int pane : {0, 1}) {
      const auto slept =
          testing::band_pixels_between(image, pane, span, base_utc + 60, base_utc + 90);
      QVERIFY2(slept.grey > slept.all * 8 / 10 && slept.grey < slept.all,
               qPrintable(QString("%1 of %2").arg(slept.grey).arg(slept.all)));
      QCOMPARE(testing::band_pixels_between(image, pane, span, span.begin - 60, base_utc + 60).grey,
               0);
      QCOMPARE(testing::band_pixels_between(image, pane, span, base_utc + 90, span.end + 60).grey,
               0);
    }
    select(1);
    QTest::mouseClick(button("btn_history_chart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        owner_->findChild<chart_window*>("win_chart_run") != chart || !chart->isVisible(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(chart_count(), 1, 30000);
    QVERIFY(owner_->findChild<chart_window*>("win_chart_run")->windowTitle().contains(cell(1, 0)));
  }

  void exports_of_the_stored_run() {
    select(2);
    const QString data = choose_file("data.csv");
    QTest::mouseClick(button("btn_history_export_data"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data), 30000);
    const QByteArray rows = file_bytes(data);
    QCOMPARE(rows.count("\r\n"), qsizetype(stopped_probes_.size() + 1));

    const QString log = choose_file("log.txt");
    window_->findChild<QAction*>("act_history_log_gateway")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 30000);
    const QList<QByteArray> lines = file_bytes(log).split('\n');
    const auto gateway = std::count_if(stopped_probes_.begin(), stopped_probes_.end(),
                                       [](const scripted_probe& p) { return p.channel == 0; });
    QCOMPARE(lines.size(), qsizetype(gateway + 3));  // start, probes, stop, and after the last \n
    QCOMPARE(lines.front(), QByteArray("开始进行测试..."));
    QCOMPARE(
        lines[1],
        QByteArray(probe_line_text(stopped_probes_[0].time, stopped_probes_[0].result).c_str()));
    QCOMPARE(lines[lines.size() - 2], QByteArray("停止网络测试。"));

    const QString records = choose_file("records.csv");
    QTest::mouseClick(button("btn_history_export_records"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(records), 30000);
    QCOMPARE(file_bytes(records).count("\r\n"), qsizetype(3));
  }

  void delete_with_confirmation() {
    select(2);
    when_shown<QMessageBox>(QStringLiteral("msg_history_delete"),
                            [](QMessageBox* box) { box->button(QMessageBox::Cancel)->click(); });
    QTest::mouseClick(button("btn_history_delete"), Qt::LeftButton);
    reload();
    QCOMPARE(table()->rowCount(), 3);

    select(2);
    QSignalSpy shown(window_, &history_window::list_shown);
    when_shown<QMessageBox>(QStringLiteral("msg_history_delete"),
                            [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    QTest::mouseClick(button("btn_history_delete"), Qt::LeftButton);
    QVERIFY(shown.wait(30000));
    QCOMPARE(table()->rowCount(), 2);
    QCOMPARE(history::reader(path_).runs().size(), std::size_t{2});
  }

  void problem_line() {
    auto* label = window_->findChild<QLabel*>("lbl_history_problem");
    QVERIFY(!label->isVisible());
    problem_ = "磁盘已满，历史记录暂未保存，每30秒重试一次";
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), 30000);
    QCOMPARE(label->text(), QString::fromStdString(problem_));
  }
};

QTEST_MAIN(test_history_window)
#include "test_history_window.moc"
