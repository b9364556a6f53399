// The autostart entry: where it goes, how the program's path is quoted (checked by running the
// written entry through GLib's launcher, a real reader of the format, and desktop-file-validate),
// and when an entry counts as switched off.
#include "settings/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quorvel;

namespace {

std::string text_of(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<no file>";
  return file.readAll().toStdString();
}

void write_file(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
}

}  // namespace

class test_autostart_entry : public QObject {
  Q_OBJECT

private:
  QTemporaryDir dir_;

  std::string entry() const { return dir_.filePath("autostart/quorvel.desktop").toStdString(); }

private slots:
  void init() {
    QVERIFY(dir_.isValid());
    QFile::remove(QString::fromStdString(entry()));
  }

  void entry_path_data() {
    QTest::addColumn<QString>("config_home");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_CONFIG_HOME") << "/x/conf"
                                     << "/home/u"
                                     << "/x/conf/autostart/quorvel.desktop";
    QTest::newRow("unset") << ""
                           << "/home/u"
                           << "/home/u/.config/autostart/quorvel.desktop";
    QTest::newRow("relative is ignored") << "conf"
                                         << "/home/u"
                                         << "/home/u/.config/autostart/quorvel.desktop";
    QTest::newRow("nowhere") << ""
                             << ""
                             << "";
  }

  void entry_path() {
    QFETCH(QString, config_home);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    const settings_environment environment{"/opt/q", config_home.toStdString(), home.toStdString()};
    QCOMPARE(QString::fromStdString(autostart::entry_path(environment)), expected);
  }

  void quoting_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "/usr/bin/quorvel"
                           << "/usr/bin/quorvel";
    QTest::newRow("space") << "/opt/my apps/quorvel"
                           << "\"/opt/my apps/quorvel\"";
    QTest::newRow("double quote") << "/a\"b"
                                  << "\"/a\\\"b\"";
    QTest::newRow("single quote") << "/a'b"
                                  << "\"/a'b\"";
    QTest::newRow("backslash") << "/a\\b"
                               << "\"/a\\\\b\"";
    QTest::newRow("dollar") << "/a$HOME"
                            << "\"/a\\$HOME\"";
    QTest::newRow("backtick") << "/a`b"
                              << "\"/a\\`b\"";
    QTest::newRow("percent") << "/a%ub"
                             << "/a%%ub";
    QTest::newRow("percent and space") << "/a %f"
                                       << "\"/a %%f\"";
  }

  void quoting() {
    QFETCH(QString, argument);
    QFETCH(QString, quoted);
    QCOMPARE(QString::fromStdString(autostart::quoted_argument(argument.toStdString())), quoted);
  }

  // The Exec line read back as the desktop reads it starts the program at that path with
  // --start --tray; the path's every awkward character survives.
  void launch_through_glib_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "bin";
    QTest::newRow("spaces") << "my programs/new bin";
    QTest::newRow("quotes") << "it's \"here\"";
    QTest::newRow("backslashes") << "a\\b\\\\c";
    QTest::newRow("shell characters") << "$HOME `x` ; & | * ? # ( ) < > ~";
  }

  void launch_through_glib() {
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty()) QSKIP("gio (libglib2.0-bin) is not installed");
    QFETCH(QString, folder);
    const QString program = dir_.filePath(folder + "/quorvel");
    const QString record = dir_.filePath("arguments");
    QFile::remove(record);
    write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$QUORVEL_TEST_RECORD\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(autostart::enable(entry(), program.toStdString()));
    QProcess launch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORVEL_TEST_RECORD", record);
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    launch.setProcessEnvironment(environment);
    launch.start(gio, {"launch", QString::fromStdString(entry())});
    QVERIFY(launch.waitForFinished(30000));
    QCOMPARE(launch.exitCode(), 0);
    QTRY_VERIFY(QFile::exists(record));
    QTRY_COMPARE(QString::fromStdString(text_of(record)), program + "\n--start\n--tray\n");
  }

  // GLib looks for the program before it undoes the doubled percent signs, so a path with one
  // is checked by the validator only.
  void passes_desktop_file_validate_data() {
    launch_through_glib_data();
    QTest::newRow("percent") << "100% %f %u";
  }

  void passes_desktop_file_validate() {
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    if (validate.isEmpty()) QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
    QFETCH(QString, folder);
    QVERIFY(autostart::enable(entry(), dir_.filePath(folder + "/quorvel").toStdString()));
    QProcess check;
    check.start(validate, {QString::fromStdString(entry())});
    QVERIFY(check.waitForFinished(30000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    QVERIFY2(check.exitCode() == 0 && said.isEmpty(), said.constData());
  }

  void entry_fields() {
    QVERIFY(autostart::enable(entry(), "/usr/bin/quorvel"));
    const std::string text = text_of(QString::fromStdString(entry()));
    for (const char* line :
         {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Quorvel\n",
          "\nExec=/usr/bin/quorvel --start --tray\n", "\nTryExec=/usr/bin/quorvel\n",
          "\nIcon=quorvel\n", "\nX-GNOME-Autostart-enabled=true\n"})
      QVERIFY2(text.find(line) != std::string::npos, line);
    struct stat status {};
    QCOMPARE(::stat(entry().c_str(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0644u);
  }

  void in_effect_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("in_effect");
    const QByteArray head = "[Desktop Entry]\nType=Application\nExec=quorvel --start --tray\n";
    QTest::newRow("ours") << head + "X-GNOME-Autostart-enabled=true\n" << true;
    QTest::newRow("no switch") << head << true;
    QTest::newRow("Hidden=true") << head + "Hidden=true\n" << false;
    QTest::newRow("Hidden = true") << head + "Hidden = true\n" << false;
    QTest::newRow("Hidden=false") << head + "Hidden=false\n" << true;
    QTest::newRow("GNOME switched off") << head + "X-GNOME-Autostart-enabled=false\n" << false;
    QTest::newRow("in another group") << head + "[Desktop Action x]\nHidden=true\n" << true;
    QTest::newRow("commented out") << head + "#Hidden=true\n" << true;
  }

  void in_effect() {
    QFETCH(QByteArray, text);
    QFETCH(bool, in_effect);
    write_file(QString::fromStdString(entry()), text);
    QCOMPARE(autostart::in_effect(entry()), in_effect);
  }

  // Ticking again over an entry the desktop switched off makes it start again; removing it
  // leaves nothing, and removing a missing one is no failure.
  void enable_again_and_disable() {
    QVERIFY(!autostart::in_effect(entry()));
    write_file(QString::fromStdString(entry()), "[Desktop Entry]\nExec=quorvel\nHidden=true\n");
    QVERIFY(!autostart::in_effect(entry()));
    QVERIFY(autostart::enable(entry(), "/usr/bin/quorvel"));
    QVERIFY(autostart::in_effect(entry()));
    QVERIFY(autostart::disable(entry()));
    QVERIFY(!QFile::exists(QString::fromStdString(entry())));
    QVERIFY(autostart::disable(entry()));
    QCOMPARE(QDir(dir_.filePath("autostart"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
  }

  // Missing folders are made (the configuration folder private); a folder that cannot be made
  // is a failure, with nothing written.
  void folders() {
    const std::string deep = dir_.filePath("new/config/autostart/quorvel.desktop").toStdString();
    QVERIFY(autostart::enable(deep, "/usr/bin/quorvel"));
    QCOMPARE(QFileInfo(dir_.filePath("new/config")).permissions() & QFile::ReadOther,
             QFileDevice::Permissions());
    write_file(dir_.filePath("plain_file"), "x");
    QVERIFY(!autostart::enable(dir_.filePath("plain_file/autostart/quorvel.desktop").toStdString(),
                               "/usr/bin/quorvel"));
  }
};

QTEST_GUILESS_MAIN(test_autostart_entry)
#include "test_autostart_entry.moc"
