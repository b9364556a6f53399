// The options window through its controls: the autostart box follows the entry on disk (also
// one the desktop switched off), the tray option is stored or, without a tray, disabled with its
// note, and the history days are stored within their limits.
#include "gui_driving.h"
#include "settings/autostart_entry.h"
#include "settings/options.h"
#include "settings/settings_file.h"
#include "ui/options_window.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

bool exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

void write_file(const std::string& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
  QFile file(QString::fromStdString(path));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
}

}  // namespace

class test_options_window : public QObject {
  Q_OBJECT

private:
  QTemporaryDir dir_;
  std::unique_ptr<QWidget> owner_;
  bool tray_ = false;

  std::string settings_file() const { return dir_.filePath("ini.ini").toStdString(); }
  std::string entry() const {
    return dir_.filePath("config/autostart/quorvel.desktop").toStdString();
  }

  options_window* open(std::string autostart_path = {}) {
    options_window_setup setup{settings_file(), autostart_path.empty() ? entry() : autostart_path,
                               "/usr/bin/quorvel", [this] { return tray_; }};
    options_window* window = show_options_window(owner_.get(), std::move(setup));
    window->activateWindow();
    return window;
  }

  template <class T>
  static T* control(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromUtf8(name));
    if (!found) qFatal("no control %s", name);
    return found;
  }

  std::string stored(std::string_view key) const {
    return read_setting(settings_file(), "quorvel", key, "<missing>");
  }

private slots:
  void init() {
    QFile::remove(dir_.filePath("ini.ini"));
    QFile::remove(QString::fromStdString(entry()));
    tray_ = false;
    owner_ = std::make_unique<QWidget>();
    owner_->show();
  }

  void cleanup() { owner_.reset(); }

  void defaults_and_one_window() {
    options_window* window = open();
    QCOMPARE(window->objectName(), QStringLiteral("win_options"));
    QCOMPARE(window->windowTitle(), QStringLiteral("选项"));
    QCOMPARE(control<QCheckBox>(window, "chk_autostart")->text(),
             QStringLiteral("登录时自动启动并开始测试"));
    QVERIFY(!control<QCheckBox>(window, "chk_autostart")->isChecked());
    QCOMPARE(control<QCheckBox>(window, "chk_tray_close")->text(),
             QStringLiteral("关闭主窗口时隐藏到托盘"));
    QVERIFY(!control<QCheckBox>(window, "chk_tray_close")->isChecked());
    QCOMPARE(control<QSpinBox>(window, "spin_history_days")->value(), 365);
    QCOMPARE(open(), window);
    QCOMPARE(owner_->findChildren<options_window*>().size(), 1);
    QCOMPARE(stored("history_days"), "<missing>");  // showing stores nothing
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_COMPARE(owner_->findChildren<options_window*>().size(), 0);
  }

  // Ticking writes the entry, unticking removes it; an entry the desktop switched off shows
  // unticked, and ticking makes it start again.
  void autostart_box() {
    options_window* window = open();
    auto* box = control<QCheckBox>(window, "chk_autostart");
    box->click();
    QVERIFY(box->isChecked());
    QVERIFY(exists(entry()));
    QVERIFY(autostart::in_effect(entry()));
    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(!exists(entry()));
    window->close();

    write_file(entry(),
               "[Desktop Entry]\nType=Application\nName=Quorvel\nExec=quorvel --start "
               "--tray\nX-GNOME-Autostart-enabled=false\n");
    window = open();
    box = control<QCheckBox>(window, "chk_autostart");
    QVERIFY(!box->isChecked());
    box->click();
    QVERIFY(box->isChecked());
    QVERIFY(autostart::in_effect(entry()));
  }

  // The box shows the entry as it is when the window comes up again.
  void autostart_changed_outside() {
    options_window* window = open();
    window->hide();
    QVERIFY(autostart::enable(entry(), "/usr/bin/quorvel"));
    open();
    QVERIFY(control<QCheckBox>(window, "chk_autostart")->isChecked());
  }

  // An entry that cannot be written is reported, and the box stays unticked.
  void autostart_cannot_be_written() {
    write_file(dir_.filePath("a_file").toStdString(), "x");
    const std::string impossible = dir_.filePath("a_file/autostart/quorvel.desktop").toStdString();
    options_window* window = open(impossible);
    QString said;
    when_shown<QMessageBox>({}, [&said](QMessageBox* box) {
      said = box->text();
      box->accept();
    });
    control<QCheckBox>(window, "chk_autostart")->click();
    QVERIFY2(said.contains(QString::fromStdString(impossible)), qPrintable(said));
    QVERIFY(!control<QCheckBox>(window, "chk_autostart")->isChecked());
  }

  void tray_option_data() {
    QTest::addColumn<bool>("tray");
    QTest::newRow("with a tray") << true;
    QTest::newRow("without a tray") << false;
  }

  void tray_option() {
    QFETCH(bool, tray);
    tray_ = tray;
    options_window* window = open();
    auto* box = control<QCheckBox>(window, "chk_tray_close");
    auto* note = control<QLabel>(window, "lbl_tray_note");
    QCOMPARE(box->isEnabled(), tray);
    QCOMPARE(note->isVisible(), !tray);
    QVERIFY(note->text().contains(QStringLiteral("系统托盘")));
    box->click();
    QCOMPARE(stored("tray_close"), tray ? "1" : "<missing>");
    if (!tray) return;
    box->click();
    QCOMPARE(stored("tray_close"), "0");
    // The pingtest keys stay where they are.
    QCOMPARE(read_setting(settings_file(), settings_section, "tray_close", "<missing>"),
             "<missing>");
  }

  // Typed days are stored once the number is whole; the box holds them to 0..3650.
  void history_days_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("30") << "30"
                        << "30";
    QTest::newRow("0 keeps all") << "0"
                                 << "0";
    QTest::newRow("3650") << "3650"
                          << "3650";
    QTest::newRow("more than 3650") << "9999"
                                    << "999";  // the box takes no fourth 9
  }

  void history_days() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    options_window* window = open();
    auto* days = control<QSpinBox>(window, "spin_history_days");
    days->setFocus();
    days->selectAll();
    QTest::keyClicks(days, typed);
    QCOMPARE(this->stored("history_days"), "<missing>");  // not while typing
    QTest::keyClick(days, Qt::Key_Return);
    QCOMPARE(QString::fromStdString(this->stored("history_days")), stored);
  }

  void history_days_from_file_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("shown");
    QTest::newRow("stored") << QByteArray("7") << 7;
    QTest::newRow("above the limit") << QByteArray("99999") << 3650;
    QTest::newRow("below the limit") << QByteArray("-3") << 0;
    QTest::newRow("not a number") << QByteArray("week") << 365;
  }

  void history_days_from_file() {
    QFETCH(QByteArray, text);
    QFETCH(int, shown);
    write_setting(settings_file(), "quorvel", "history_days", text.toStdString());
    QCOMPARE(control<QSpinBox>(open(), "spin_history_days")->value(), shown);
    QCOMPARE(read_number_option(settings_file(), options::history_days()), shown);
  }
};

QTEST_MAIN(test_options_window)
#include "test_options_window.moc"
