// "生成报告…" through the real widgets: in the history window, the offered name, the selected
// runs' report as HTML (its JSON block against the scripted probes) or PDF by the name's suffix or
// the chosen file type, and a folder that cannot be written; in the log view's context menu, the
// live run with the probes held in memory.
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "../history/history_script.h"
#include "gui_driving.h"
#include "history/history_follower.h"
#include "history/history_writer.h"
#include "hosted_main_window.h"
#include "ui/history_window.h"
#include "ui/report_actions.h"

using namespace quorvel;
using quorvel::testing::scripted_probe;
using quorvel::testing::when_shown;

namespace {

constexpr std::int64_t base_utc = 1'780'000'000;
constexpr std::int32_t offset = 8 * 3600;
constexpr int first_run_probes = 300, second_run_probes = 40;

QByteArray file_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The figures the page carries for programs.
QJsonObject report_json_of(const QByteArray& page) {
  const QByteArray open = R"(<script type="application/json" id="quorvel-report">)";
  const qsizetype start = page.indexOf(open);
  const qsizetype end = page.indexOf("</script>", start);
  if (start < 0 || end < 0) return {};
  return QJsonDocument::fromJson(page.mid(start + open.size(), end - start - open.size())).object();
}

}  // namespace

class test_history_report : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::string path_;
  std::vector<scripted_probe> first_probes_;
  std::unique_ptr<QWidget> owner_;
  history_window* window_ = nullptr;

  QString documents() const { return home_.filePath(QStringLiteral("Documents")); }
  QTableWidget* table() { return window_->findChild<QTableWidget*>("tbl_history_runs"); }

  // Selects the table's `rows` (0: newest), answers the save dialog with `name` (and `filter`
  // when given) and returns what it offered; returns once the report is made or failed.
  QString report_rows(const QList<int>& rows, const QString& path, const QString& filter,
                      bool* written) {
    table()->clearSelection();
    for (int row : rows)
      table()->selectionModel()->select(table()->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto offered = std::make_shared<QString>();
    when_shown<QFileDialog>(QStringLiteral("dlg_report"), [=](QFileDialog* dialog) {
      *offered = dialog->selectedFiles().value(0);
      if (!filter.isEmpty()) dialog->selectNameFilter(filter);
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as its button calls it
    });
    auto* reports = window_->findChild<report_actions*>();
    QSignalSpy finished(reports, &report_actions::report_finished);
    auto* runs = window_->findChild<QAction*>("act_report_runs");
    emit window_->findChild<QMenu*>("menu_history_report")->aboutToShow();
    if (!runs->isEnabled()) return {};
    runs->trigger();
    if (!finished.wait(120000)) return {};
    *written = finished.front().front().toBool();
    return *offered;
  }

private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toUtf8());
    QVERIFY(QDir().mkpath(documents()));
    path_ = home_.filePath("history.sqlite").toStdString();
    first_probes_ = testing::scripted_probes(base_utc, first_run_probes);
    history::writer setup(path_, 0);
    setup.run_started({base_utc, offset}, "127.0.0.1", "127.0.0.2", {}, false);
    for (const scripted_probe& p : first_probes_) setup.probe(p.channel, p.time, p.result);
    setup.run_ended({base_utc + 200, offset}, run_end_kind::stopped);
    setup.run_started({base_utc + 1000, offset}, "127.0.0.3", "127.0.0.4", {}, false);
    for (const scripted_probe& p : testing::scripted_probes(base_utc + 1000, second_run_probes))
      setup.probe(p.channel, p.time, p.result);
    setup.run_ended({base_utc + 1100, offset}, run_end_kind::stopped);
    QVERIFY(setup.close());

    owner_ = std::make_unique<QWidget>();
    owner_->show();
    window_ = show_history_window(owner_.get(), {path_, [] { return std::string(); }, {}});
    QSignalSpy shown(window_, &history_window::list_shown);
    window_->reload();
    QVERIFY(shown.wait(30000));
    QCOMPARE(table()->rowCount(), 2);
  }

  void cleanupTestCase() { owner_.reset(); }

  void selected_runs_give_a_report_data() {
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written_name");
    QTest::addColumn<int>("probes");  // -1: a PDF
    QTest::newRow("the older run as HTML")
        << QList<int>{1} << "one.html" << QString() << "one.html" << first_run_probes;
    QTest::newRow("both runs, .htm") << QList<int>{0, 1} << "both.htm" << QString() << "both.htm"
                                     << first_run_probes + second_run_probes;
    QTest::newRow("a .pdf name") << QList<int>{1} << "one.pdf" << QString() << "one.pdf" << -1;
    QTest::newRow("the PDF type, no suffix")
        << QList<int>{1} << "bare" << pdf_report_filter << "bare.pdf" << -1;
    QTest::newRow("the suffix wins over the type")
        << QList<int>{0} << "page.html" << pdf_report_filter << "page.html" << second_run_probes;
  }
  void selected_runs_give_a_report() {
    QFETCH(QList<int>, rows);
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, written_name);
    QFETCH(int, probes);
    bool written = false;
    const QString offered = report_rows(rows, QDir(documents()).filePath(name), filter, &written);
    QVERIFY(written);
    const QString written_path = QDir(documents()).filePath(written_name);
    const QByteArray bytes = file_bytes(written_path);
    if (rows == QList<int>{1}) {
      const QString expected =
          "quorvel-报告-" + QString::fromStdString(file_stamp_text({base_utc, offset})) + "-" +
          QString::fromStdString(file_stamp_text({base_utc + 200, offset})) + ".html";
      QCOMPARE(offered, QDir(documents()).filePath(expected));
    }
    if (probes < 0) {
      QVERIFY2(bytes.startsWith("%PDF"), bytes.left(16).constData());
      return;
    }
    const QJsonArray channels = report_json_of(bytes).value("channels").toArray();
    QVERIFY(!channels.isEmpty());
    int total = 0;
    for (const QJsonValue& row : channels) total += row.toObject().value("probes").toInt();
    QCOMPARE(total, probes);
    if (rows == QList<int>{1}) {  // each channel's probes and losses as scripted
      const history::run_figures figures =
          testing::brute_force_figures(first_probes_, base_utc + 200);
      QCOMPARE(channels.size(), 2);
      for (int channel = 0; channel < 2; ++channel) {
        const QJsonObject row = channels[channel].toObject();
        QCOMPARE(row.value("probes").toInteger(), figures.probes[channel]);
        QCOMPARE(row.value("lost").toInteger(), figures.lost[channel]);
      }
    }
  }

  // 指定时间… with from and to: every run overlapping them, whatever the selection.
  void a_span_takes_the_runs_inside_it() {
    table()->selectRow(0);
    when_shown<QDialog>(QStringLiteral("dlg_report_span"), [](QDialog* dialog) {
      dialog->findChild<QDateTimeEdit*>("dte_report_from")
          ->setDateTime(QDateTime::fromSecsSinceEpoch(base_utc - 3600));
      dialog->findChild<QDateTimeEdit*>("dte_report_to")
          ->setDateTime(QDateTime::fromSecsSinceEpoch(base_utc + 500));
      dialog->accept();
    });
    const QString path = QDir(documents()).filePath("span.html");
    when_shown<QFileDialog>(QStringLiteral("dlg_report"), [path](QFileDialog* dialog) {
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();
    });
    QSignalSpy finished(window_->findChild<report_actions*>(), &report_actions::report_finished);
    window_->findChild<QAction*>("act_report_dates")->trigger();
    QVERIFY(finished.wait(120000));
    const QJsonArray channels = report_json_of(file_bytes(path)).value("channels").toArray();
    int total = 0;
    for (const QJsonValue& row : channels) total += row.toObject().value("probes").toInt();
    QCOMPARE(total, first_run_probes);
  }

  void unwritable_folder_gives_a_message_and_no_file() {
    if (qEnvironmentVariable("QUORVEL_IN_TEST_NETNS") != "1")
      QSKIP("needs the private mount namespace of netns_run");
    const QString folder = home_.filePath("read-only");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QProcess::execute("mount", {"-t", "tmpfs", "-o", "ro", "tmpfs", folder}) == 0);
    auto message = std::make_shared<QString>();
    when_shown<QMessageBox>(QStringLiteral("msg_report_failed"), [message](QMessageBox* box) {
      *message = box->text();
      box->accept();
    });
    bool written = true;
    report_rows({1}, QDir(folder).filePath("report.html"), QString(), &written);
    QVERIFY(!written);
    QVERIFY2(message->contains("无法写入文件") && message->contains("没有生成报告"),
             qPrintable(*message));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
  }

  // The writer stores probes in batches: the report counts every probe shown until it is asked.
  void current_run_report_takes_the_probes_in_memory() {
    auto script = std::make_shared<testing::result_script>();
    script->set("127.0.0.5", {20, -1, 21, 22});
    hosted_main_window window(hosted_window_setup{
        home_.filePath("ini.ini").toStdString(), testing::result_script::prober(script), {}});
    const std::string live_path = home_.filePath("live.sqlite").toStdString();
    history::writer writer(live_path, 0);
    history::follower follower(writer);
    window.host().session().add_observer(follower);
    report_actions reports(&window, live_path);
    window.set_program_items(
        {nullptr,
         current_run_report_action(window, reports, [&writer] { return writer.live_run_id(); }),
         nullptr});
    window.show();
    window.findChild<QLineEdit*>("编辑框")->setText("127.0.0.5");
    window.findChild<QPushButton*>("btn_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        writer.live_run_id() != 0 && window.host().session().probe_records().size() >= 6, 30000);

    const QString path = QDir(documents()).filePath("live.html");
    auto shown_at_dialog = std::make_shared<std::size_t>(0);
    when_shown<QFileDialog>(QStringLiteral("dlg_report"), [&, path](QFileDialog* dialog) {
      *shown_at_dialog = window.host().session().probe_records().size();
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();
    });
    QSignalSpy finished(&reports, &report_actions::report_finished);
    const std::size_t shown_before = window.host().session().probe_records().size();
    QVERIFY(testing::pick_context_item(window.findChild<QWidget*>("edit_wg_log"),
                                       QStringLiteral("生成报告…")));
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.front().front().toBool(), true);
    window.findChild<QPushButton*>("btn_stop")->click();
    window.host().session().remove_observer(follower);

    const QJsonArray channels = report_json_of(file_bytes(path)).value("channels").toArray();
    std::size_t total = 0;
    for (const QJsonValue& row : channels)
      total += static_cast<std::size_t>(row.toObject().value("probes").toInteger());
    QVERIFY2(total >= shown_before && total <= *shown_at_dialog,
             qPrintable(QString("%1 in the report, %2 to %3 shown")
                            .arg(total)
                            .arg(shown_before)
                            .arg(*shown_at_dialog)));
    QCOMPARE(channels.first().toObject().value("address").toString(), QString("127.0.0.5"));
  }
};

QTEST_MAIN(test_history_report)
#include "test_history_report.moc"
