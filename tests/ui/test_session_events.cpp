// The program's window under a fake logind given to it as its system bus: a run goes through a
// sleep and a wake (both lines in both logs, the lock let go and taken again) and ends with the
// session (注销或关机, the run controls back).
#include "../desktop/fake_logind.h"
#include "gui_driving.h"
#include "hosted_main_window.h"
#include "private_session_bus.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

constexpr const char* gateway = "127.0.0.5";
constexpr const char* external = "baidu.com";  // scripted, never probed

class run_end_watch : public run_observer {
public:
  std::optional<run_end_kind> ended;
  void run_ended(const time_value&, run_end_kind how) override { ended = how; }
};

bool has_line(const probe_log& log, const QString& text) {
  for (std::size_t i = 0; i < log.line_count(); ++i) {
    if (QString::fromStdString(log.line(i)).endsWith("    " + text)) return true;
  }
  return false;
}

bool log_ends_with(const probe_log& log, const QString& text) {
  return log.line_count() > 0 &&
         QString::fromStdString(log.line(log.line_count() - 1)).endsWith("    " + text);
}

}  // namespace

class test_session_events : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<private_session_bus> bus_;
  std::unique_ptr<fake_logind> logind_;
  QTemporaryDir dir_;

private slots:
  void initTestCase() {
    bus_ = std::make_unique<private_session_bus>();
    QVERIFY2(!bus_->address().isEmpty(), "dbus-daemon did not start");
    logind_ = std::make_unique<fake_logind>(bus_->address());
    QVERIFY(logind_->serving());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().toUtf8());
  }

  void cleanupTestCase() {
    logind_.reset();
    bus_.reset();
  }

  void sleep_wake_and_the_session_end() {
    auto script = std::make_shared<result_script>();
    script->set(gateway, {20});
    script->set(external, {30});
    hosted_main_window window(hosted_window_setup{
        dir_.filePath("ini.ini").toStdString(), result_script::prober(script), {}});
    run_end_watch end;
    window.host().session().add_observer(end);
    QTRY_COMPARE(logind_->held_locks(), 1);
    window.findChild<QLineEdit*>("编辑框")->setText(QString::fromUtf8(gateway));
    window.findChild<QPushButton*>("btn_start")->click();
    run_session& run = window.host().session();
    QTRY_VERIFY(run.probe_records().size() >= 4);

    logind_->send_prepare_for_sleep(true);
    QTRY_COMPARE(logind_->held_locks(), 0);
    for (std::size_t i = 0; i < probe_channel_count; ++i)
      QVERIFY(log_ends_with(run.log(i), "系统休眠。"));
    logind_->send_prepare_for_sleep(false);
    QTRY_VERIFY(has_line(run.log(0), "系统已唤醒。") && has_line(run.log(1), "系统已唤醒。"));
    QTRY_COMPARE(logind_->held_locks(), 1);
    const std::size_t after_wake = run.probe_records().size();
    QTRY_VERIFY(run.probe_records().size() >= after_wake + 2);

    logind_->send_prepare_for_shutdown(true);
    QTRY_VERIFY(end.ended.has_value());
    QCOMPARE(*end.ended, run_end_kind::session_end);
    QVERIFY(window.findChild<QPushButton*>("btn_start")->isEnabled());
    QVERIFY(!window.findChild<QPushButton*>("btn_stop")->isEnabled());
    window.host().session().remove_observer(end);
  }
};

QTEST_MAIN(test_session_events)
#include "test_session_events.moc"
