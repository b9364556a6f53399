// The tray under a real panel: tint2's system tray on the test's own X screen with openbox
// (tests/support/x_session_run), notifications on a private session bus. The tray option hides
// the main window on the close box and Esc while the run goes on; 退出 ends the program; the
// window comes back when the panel goes; --tray waits for a panel that comes up late. Then two
// real copies of the program: a plain launch shows the copy hidden in the tray, or runs beside a
// copy that is shown.
#include "../ui/fake_notifications.h"
#include "../ui/gui_driving.h"
#include "../ui/private_session_bus.h"
#include "app/program.h"
#include "program_runs.h"
#include "scripted_program.h"
#include "settings/options.h"
#include "settings/settings_file.h"
#include "ui/tray_icon.h"

#include <QAction>
#include <QDBusConnection>
#include <QDir>
#include <QMenu>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

constexpr const char* gateway = "127.0.0.5";
const QByteArray main_title = "Quorvel v1.1";

class x_connection {
public:
  x_connection() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~x_connection() { xcb_disconnect(connection_); }
  x_connection(const x_connection&) = delete;
  x_connection& operator=(const x_connection&) = delete;

  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
  }

  xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

  QByteArray property(xcb_window_t window, const char* name, xcb_atom_t type) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(name), type, 0, 4096), nullptr);
    QByteArray bytes;
    if (reply)
      bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                         xcb_get_property_value_length(reply));
    std::free(reply);
    return bytes;
  }

  // The windows the window manager shows with this title, of any process.
  int managed_windows(const QByteArray& title) {
    const QByteArray list = property(root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    const auto* windows = reinterpret_cast<const xcb_window_t*>(list.constData());
    int count = 0;
    for (qsizetype i = 0; i < list.size() / qsizetype(sizeof(xcb_window_t)); ++i)
      count += property(windows[i], "_NET_WM_NAME", atom("UTF8_STRING")) == title;
    return count;
  }

  // What a pager's or the title bar's close does: the window manager asks the window to close.
  void close_through_window_manager(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_CLOSE_WINDOW");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2;  // from a pager
    xcb_send_event(connection_, 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

private:
  xcb_connection_t* connection_;
};

// tint2 with its default configuration, whose panel holds a system tray.
class panel {
public:
  explicit panel(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    process_.setProcessEnvironment(environment);
    process_.setProgram("tint2");
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
  }
  ~panel() { stop(); }

  bool start() {
    process_.start();
    return process_.waitForStarted(5000);
  }
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }

private:
  QProcess process_;
};

}  // namespace

class test_tray_session : public QObject {
  Q_OBJECT

private:
  QTemporaryDir dir_;
  std::unique_ptr<private_session_bus> bus_;
  fake_notifications service_;
  std::unique_ptr<panel> panel_;
  std::shared_ptr<result_script> script_ = std::make_shared<result_script>();
  std::unique_ptr<program> program_;
  x_connection x_;

  std::string settings_file() const { return dir_.filePath("ini.ini").toStdString(); }

  void launch(launch_options options, int tray_wait_ms = 30000) {
    program_ = scripted_program(dir_, script_, options, tray_wait_ms);
  }

  main_window& window() { return program_->window(); }

  void start_panel() {
    panel_ = std::make_unique<panel>(dir_.path());
    QVERIFY(panel_->start());
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 15000);
  }

  QAction* tray_item(const char* name) { return window().tray().item(QString::fromUtf8(name)); }

  // The window manager acts only on a window it has taken on; on a busy machine that may come
  // a while after the window is exposed.
  void close_box() {
    QTRY_VERIFY_WITH_TIMEOUT(x_.managed_windows(main_title) == 1, 20000);
    x_.close_through_window_manager(static_cast<xcb_window_t>(window().winId()));
  }

  int notices_of(const QString& summary) const {
    int count = 0;
    for (const fake_notifications::call& call : service_.calls) count += call.summary == summary;
    return count;
  }
  int notices_of_hiding() const { return notices_of(QStringLiteral("Quorvel 仍在运行")); }

  // Launched with a run going and the tray option on; the window is up under the panel.
  void launch_running_with_tray_option() {
    write_number_option(settings_file(), options::tray_close(), 1);
    launch({.start = true});
    QTRY_VERIFY(window().host().session().running());
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    QVERIFY(window().tray().system_icon());
  }

private slots:
  void initTestCase() {
    if (QStandardPaths::findExecutable("tint2").isEmpty())
      QSKIP("tint2 is not installed (scripts/install-deps tint2)");
    bus_ = std::make_unique<private_session_bus>();
    QVERIFY(!bus_->address().isEmpty());
    QDBusConnection connection = QDBusConnection::connectToBus(bus_->address(), "fake_service");
    QVERIFY(connection.registerObject("/org/freedesktop/Notifications", &service_,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(connection.registerService("org.freedesktop.Notifications"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toUtf8());
    // One panel for the cases up to the one that takes it away: Qt may take a while to notice
    // that a panel has gone, so a panel started anew could be mistaken for the one before.
    start_panel();
  }

  void init() {
    QFile::remove(dir_.filePath("ini.ini"));
    write_setting(settings_file(), settings_section, "gway_ip", gateway);
    script_->set(gateway, {20});
    script_->set("baidu.com", {30});
    service_.calls.clear();
  }

  void cleanup() { program_.reset(); }

  // 退出 in the tray menu ends the program while its window hides in the tray. First, while no
  // earlier case has asked the application to quit.
  void quit_from_tray_while_hidden() {
    launch_running_with_tray_option();
    close_box();
    QTRY_VERIFY_WITH_TIMEOUT(program_->keeper().hidden_in_tray(), 20000);
    QVERIFY(!window().isVisible());
    // Its notice arrives now, not in a later case.
    QTRY_COMPARE_WITH_TIMEOUT(notices_of_hiding(), 1, 15000);
    QTimer::singleShot(0, this, [this] { tray_item("act_tray_quit")->trigger(); });
    QTimer give_up;
    give_up.setSingleShot(true);
    connect(&give_up, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    give_up.start(20000);
    QCOMPARE(QApplication::exec(), 0);
  }

  // The close box and Esc hide the window, the run goes on, and only the first hiding says how
  // to get the window back and how to quit.
  void close_box_and_escape_hide() {
    launch_running_with_tray_option();
    close_box();
    QTRY_VERIFY_WITH_TIMEOUT(program_->keeper().hidden_in_tray(), 20000);
    QVERIFY(!window().isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(notices_of_hiding(), 1, 15000);
    const QString body = service_.calls.last().body;
    QVERIFY2(body.contains(QStringLiteral("托盘")) && body.contains(QStringLiteral("退出")),
             qPrintable(body));
    const auto probes = window().host().session().probe_records().size();
    QTRY_VERIFY(window().host().session().probe_records().size() > probes + 2);  // the run goes on
    QVERIFY(window().host().session().running());

    tray_item("act_tray_show")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    QVERIFY(!program_->keeper().hidden_in_tray());
    QTest::keyClick(&window(), Qt::Key_Escape);
    QTRY_VERIFY(!window().isVisible());
    QVERIFY(program_->keeper().hidden_in_tray());
    QVERIFY(window().host().session().running());
    QTest::qWait(500);  // a second notice would have been sent by now
    QCOMPARE(notices_of_hiding(), 1);

    // With the option off again, the close box ends the window and its run, as it always did.
    write_number_option(settings_file(), options::tray_close(), 0);
    tray_item("act_tray_show")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    close_box();
    QTRY_VERIFY_WITH_TIMEOUT(!window().isVisible(), 20000);
    QVERIFY(!program_->keeper().hidden_in_tray());
    const auto after_close = window().host().session().probe_records().size();
    QTest::qWait(1500);
    QCOMPARE(window().host().session().probe_records().size(), after_close);
  }

  // A history file that cannot be used is told as a notification as soon as the writer meets
  // it, once, while the run goes on.
  void unusable_history_is_notified() {
    const QString history = dir_.filePath("history.sqlite");
    QFile file(history);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));  // not a database: put aside and begun anew
    file.close();
    program_ = scripted_program(dir_, script_, {.start = true}, 30000, history.toStdString());
    QTRY_COMPARE_WITH_TIMEOUT(notices_of(QStringLiteral("历史记录未能保存")), 1, 15000);
    const QString body = service_.calls.last().body;
    QVERIFY2(body.startsWith(QStringLiteral("历史记录文件已损坏")), qPrintable(body));
    const auto probes = window().host().session().probe_records().size();
    QTRY_VERIFY(window().host().session().probe_records().size() > probes + 2);
    QCOMPARE(notices_of(QStringLiteral("历史记录未能保存")), 1);
    program_.reset();
    for (const QString& name : QDir(dir_.path()).entryList({"history.sqlite*"}, QDir::Files))
      QFile::remove(dir_.filePath(name));
  }

  // The icon is set again only when its colour changes, the tip only when its text does: the
  // panel reads each one set anew, and results come twice a second.
  void tray_icon_is_set_only_when_it_changes() {
    launch_running_with_tray_option();
    const run_session& run = window().host().session();
    const auto both_answered = [&run](std::int32_t probes) {
      return run.channel(0).stats.probe_count >= probes &&
             run.channel(1).stats.probe_count >= probes;
    };
    QTRY_VERIFY_WITH_TIMEOUT(both_answered(1), 10000);
    const QSystemTrayIcon* icon = window().tray().system_icon();
    const qint64 drawn = icon->icon().cacheKey();
    QTRY_VERIFY_WITH_TIMEOUT(both_answered(4), 10000);
    QCOMPARE(icon->icon().cacheKey(), drawn);
    QCOMPARE(icon->toolTip(), window().tray().tool_tip());
  }

  // Two copies of the built program: a plain launch shows the copy hidden in the tray and ends.
  void plain_launch_shows_copy_in_tray() {
    program_runs runs;
    runs.write_settings("[pingtest]\ngway_ip=127.0.0.2\n");
    QProcess& first = runs.start({"--tray"});
    QTRY_VERIFY_WITH_TIMEOUT(first.state() == QProcess::Running && runs.answering(), 60000);
    QCOMPARE(x_.managed_windows(main_title), 0);
    QCOMPARE(runs.run({}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(x_.managed_windows(main_title), 1, 10000);
    QCOMPARE(first.state(), QProcess::Running);
  }

  // A plain launch beside a copy that is shown is a second copy, as two gateways may be
  // watched at once.
  void plain_launch_beside_shown_copy() {
    program_runs runs;
    runs.start({});
    QTRY_VERIFY_WITH_TIMEOUT(x_.managed_windows(main_title) == 1 && runs.answering(), 60000);
    QProcess& second = runs.start({});
    QTRY_COMPARE_WITH_TIMEOUT(x_.managed_windows(main_title), 2, 60000);
    QCOMPARE(second.state(), QProcess::Running);
  }

  // A plain launch while the window hides in the tray shows it, and the run goes on.
  void plain_request_shows_hidden_window() {
    launch_running_with_tray_option();
    close_box();
    QTRY_VERIFY_WITH_TIMEOUT(program_->keeper().hidden_in_tray(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(notices_of_hiding(), 1, 15000);  // now, not in a later case
    QVERIFY(program_->take_request({}));
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    QVERIFY(!program_->keeper().hidden_in_tray());
    QVERIFY(window().host().session().running());
    QVERIFY(!program_->take_request({}));  // shown now: a second copy may run beside it
  }

  // Should the panel go while the window hides in it, the window comes back.
  void window_returns_when_tray_goes() {
    launch_running_with_tray_option();
    close_box();
    QTRY_VERIFY_WITH_TIMEOUT(program_->keeper().hidden_in_tray(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(notices_of_hiding(), 1, 15000);  // now, not in a later case
    panel_->stop();
    QTRY_VERIFY_WITH_TIMEOUT(window().isVisible(), 10000);
    QVERIFY(!program_->keeper().hidden_in_tray());
    QVERIFY(window().host().session().running());
  }

  // --tray at login: the panel comes up after the program, which then docks and stays hidden.
  void tray_at_launch_waits_for_panel() {
    QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());  // the last case's panel has gone
    launch({.tray = true});
    QVERIFY(!window().tray().system_icon());
    start_panel();
    QTRY_VERIFY_WITH_TIMEOUT(window().tray().system_icon(), 10000);
    QVERIFY(program_->keeper().hidden_in_tray());
    QVERIFY(!window().isVisible());
    tray_item("act_tray_show")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
  }
};

QTEST_MAIN(test_tray_session)
#include "test_tray_session.moc"
