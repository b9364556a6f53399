// The program put together, on the offscreen platform (which offers no system tray): the
// options item in the log views' and the tray's menus, --start pressing the real button with its
// refusals, --tray falling back to a minimised window, a later launch's requests, and the tray
// option without a tray.
#include "../ui/gui_driving.h"
#include "app/program.h"
#include "scripted_program.h"
#include "settings/options.h"
#include "settings/settings_file.h"
#include "ui/tray_icon.h"
#include "widgets/log_view.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>

using namespace quorvel;
using namespace quorvel::testing;

Q_DECLARE_METATYPE(quorvel::launch_request)

namespace {

constexpr const char* gateway = "127.0.0.5";

}  // namespace

class test_program : public QObject {
  Q_OBJECT

private:
  QTemporaryDir dir_;
  std::shared_ptr<result_script> script_ = std::make_shared<result_script>();
  std::unique_ptr<program> program_;

  std::string settings_file() const { return dir_.filePath("ini.ini").toStdString(); }

  void launch(launch_options options, int tray_wait_ms = 30000) {
    program_ = scripted_program(dir_, script_, options, tray_wait_ms);
  }

  main_window& window() { return program_->window(); }

  QPushButton* button(const char* name) {
    return window().findChild<QPushButton*>(QString::fromUtf8(name));
  }

  static QWidget* options_window_shown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == "win_options" && widget->isVisible()) return widget;
    return nullptr;
  }

  static int options_windows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      count += widget->objectName() == "win_options";
    return count;
  }

private slots:
  void init() {
    QFile::remove(dir_.filePath("ini.ini"));
    write_setting(settings_file(), settings_section, "gway_ip", gateway);
    script_->set(gateway, {20});
    script_->set("baidu.com", {30});
  }

  void cleanup() {
    program_.reset();
    QTRY_COMPARE(options_windows(), 0);
  }

  // 选项… in both logs' menus and in the tray's; one window however often it is asked for.
  void options_item() {
    launch({});
    const QList<log_view*> logs = window().findChildren<log_view*>();
    QCOMPARE(logs.size(), 2);
    for (log_view* log : logs) {
      QVERIFY(pick_context_item(log, QStringLiteral("选项…")));
      QTRY_VERIFY(options_window_shown());
    }
    QCOMPARE(options_windows(), 1);
    QAction* tray_item = window().tray().item("action_options");
    QVERIFY(tray_item);
    options_window_shown()->close();
    QTRY_COMPARE(options_windows(), 0);
    tray_item->trigger();
    QTRY_VERIFY(options_window_shown());
    QCOMPARE(options_windows(), 1);
  }

  // --start presses 开始测试 once the window is up: the run goes as if the user had.
  void start_at_launch() {
    launch({.start = true});
    QVERIFY(window().isVisible());
    QTRY_VERIFY(window().host().session().running());
    QVERIFY(!button("btn_start")->isEnabled());
    QTRY_VERIFY(window().tray().tool_tip().contains(QStringLiteral("20ms")));
  }

  // With the stored gateway empty, --start gets the button's refusal, and no run.
  void start_at_launch_refused() {
    write_setting(settings_file(), settings_section, "gway_ip", "");
    QString said;
    when_shown<QMessageBox>({}, [&said](QMessageBox* box) {
      said = box->text();
      box->accept();
    });
    launch({.start = true});
    QTRY_COMPARE(said, QStringLiteral("局域网网关不能为空！"));
    QVERIFY(!window().host().session().running());
    QVERIFY(button("btn_start")->isEnabled());
  }

  // Without a tray, --tray leaves the window unseen while it waits for one, then minimised.
  void tray_at_launch_without_tray() {
    launch({.tray = true}, 400);
    QVERIFY(!window().isVisible());
    QTRY_VERIFY(window().isVisible());
    QVERIFY(window().isMinimized());
    QVERIFY(!window().host().session().running());
  }

  // A plain launch while --tray still waits for a tray shows the window, and the wait ends.
  void plain_launch_during_tray_wait() {
    launch({.tray = true}, 400);
    QVERIFY(program_->take_request({}));
    QTRY_VERIFY(window().isVisible());
    QTest::qWait(800);  // past the wait, which would have minimised it
    QVERIFY(!window().isMinimized());
  }

  // What a later launch asks of this copy, with the window shown, and what comes of it.
  void later_launch_data() {
    QTest::addColumn<launch_request>("request");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("runs");
    QTest::newRow("plain beside a shown window") << launch_request{} << false << false;
    QTest::newRow("--start") << launch_request{.start = true} << true << true;
    QTest::newRow("--tray") << launch_request{.tray = true} << true << false;
    QTest::newRow("--start --tray") << launch_request{.start = true, .tray = true} << true << true;
  }

  void later_launch() {
    QFETCH(launch_request, request);
    QFETCH(bool, taken);
    QFETCH(bool, runs);
    launch({});
    window().showMinimized();
    QTRY_VERIFY(window().isMinimized());
    QCOMPARE(program_->take_request(request), taken);
    QCoreApplication::processEvents();  // the request's queued work
    QTRY_COMPARE(window().host().session().running(), runs);
    // --start alone brings the window up; with --tray (or declined) it stays as it was.
    QCOMPARE(window().isMinimized(), !(request.start && !request.tray));
  }

  // A second --start while a run goes on leaves that run alone.
  void later_start_while_running() {
    launch({.start = true});
    QTRY_VERIFY(window().host().session().running());
    const auto started = window().host().session().probe_records().size();
    QVERIFY(program_->take_request({.start = true}));
    QTRY_VERIFY(window().host().session().probe_records().size() > started + 2);
    QVERIFY(window().host().session().running());
    QVERIFY(!button("btn_start")->isEnabled());
  }

  // Without a tray the option cannot hide the window: the close box and Esc end it as before.
  void tray_option_without_tray_data() {
    QTest::addColumn<bool>("by_escape");
    QTest::newRow("close box") << false;
    QTest::newRow("Esc") << true;
  }

  void tray_option_without_tray() {
    QFETCH(bool, by_escape);
    write_number_option(settings_file(), options::tray_close(), 1);
    launch({.start = true});
    QTRY_VERIFY(window().host().session().running());
    if (by_escape) {
      QTest::keyClick(&window(), Qt::Key_Escape);
    } else {
      window().windowHandle()->close();
    }
    QTRY_VERIFY(!window().isVisible());
    QVERIFY(!program_->keeper().hidden_in_tray());
  }
};

QTEST_MAIN(test_program)
#include "test_program.moc"
