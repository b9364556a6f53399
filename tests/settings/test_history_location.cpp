// Where the history file goes (beside a portable copy's ini.ini, else the user's data folder)
// and how the kept days are read.
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <string>

#include "settings/history_location.h"

using namespace quorvel;

class test_history_location : public QObject {
  Q_OBJECT

private slots:
  void path_data() {
    QTest::addColumn<QString>("program_folder_mode");  // "" none
    QTest::addColumn<QString>("settings_file");        // relative to the temporary folder
    QTest::addColumn<QString>("data_home");
    QTest::addColumn<QString>("expected");
    QTest::newRow("portable") << "0755"
                              << "program/ini.ini"
                              << ""
                              << "program/history.sqlite";
    QTest::newRow("installed") << "0755"
                               << "home/.config/quorvel/ini.ini"
                               << ""
                               << "home/.local/share/quorvel/history.sqlite";
    QTest::newRow("data home set") << "0755"
                                   << "home/.config/quorvel/ini.ini"
                                   << "/data"
                                   << "data/quorvel/history.sqlite";
    QTest::newRow("data home relative") << "0755"
                                        << "home/.config/quorvel/ini.ini"
                                        << "data"
                                        << "home/.local/share/quorvel/history.sqlite";
    QTest::newRow("portable, folder read-only") << "0555"
                                                << "program/ini.ini"
                                                << ""
                                                << "home/.local/share/quorvel/history.sqlite";
  }
  void path() {
    QFETCH(QString, program_folder_mode);
    QFETCH(QString, settings_file);
    QFETCH(QString, data_home);
    QFETCH(QString, expected);
    QTemporaryDir root;
    const std::string base = root.path().toStdString();
    const std::string program = base + "/program";
    ::mkdir(program.c_str(), 0755);
    history_environment environment;
    environment.settings = {program, "", base + "/home"};
    environment.xdg_data_home =
        data_home.startsWith('/') ? base + data_home.toStdString() : data_home.toStdString();
    ::chmod(program.c_str(), static_cast<mode_t>(program_folder_mode.toUInt(nullptr, 8)));
    const std::string path =
        history_path_for(environment, base + "/" + settings_file.toStdString());
    ::chmod(program.c_str(), 0755);
    QCOMPARE(QString::fromStdString(path), root.filePath(expected));
    if (!expected.startsWith("program/")) {
      struct stat status {};
      const std::string folder = path.substr(0, path.rfind('/'));
      QCOMPARE(::stat(folder.c_str(), &status), 0);
      QCOMPARE(status.st_mode & 0777, mode_t{0700});
    }
  }

  void days_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("days");
    QTest::newRow("missing") << "" << 365;
    QTest::newRow("30") << "30" << 30;
    QTest::newRow("0 keeps all") << "0" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("above the limit") << "5000" << 3650;
    QTest::newRow("far above") << "99999999999999999999" << 3650;
    QTest::newRow("not a number") << "abc" << 365;
    QTest::newRow("trailing text") << "30d" << 365;
  }
  void days() {
    QFETCH(QString, text);
    QFETCH(int, days);
    QCOMPARE(history_days_from_text(text.toStdString()), days);
  }

  void days_from_the_file() {
    QTemporaryDir root;
    const std::string file = root.filePath("ini.ini").toStdString();
    QCOMPARE(history_days(file), 365);
    write_setting(file, "quorvel", "history_days", "90");
    write_setting(file, "pingtest", "history_days", "7");
    QCOMPARE(history_days(file), 90);
  }
};

QTEST_APPLESS_MAIN(test_history_location)
#include "test_history_location.moc"
