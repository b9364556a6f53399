// The built program's command line, and a second launch handing over to the first: real
// processes on the offscreen platform, inside the test's private network namespace.
#include "program_runs.h"

#include <QTest>

using namespace quorvel::testing;

namespace {

QProcessEnvironment without_display(QProcessEnvironment environment) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(QString::fromLatin1(name));
  return environment;
}

}  // namespace

class test_launch : public QObject {
  Q_OBJECT

private slots:
  // Help and version need no display: they are answered before Qt looks for one.
  void help_and_version_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("--help") << QStringList{"--help"} << QStringList{"用法：", "--start", "--tray"};
    QTest::newRow("-h") << QStringList{"-h"} << QStringList{"--version"};
    QTest::newRow("--version") << QStringList{"--version"}
                               << QStringList{"quorvel " QUORVEL_VERSION "\n"};
    QTest::newRow("help wins over start")
        << QStringList{"--start", "--help"} << QStringList{"用法："};
  }

  void help_and_version() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    program_runs runs;
    QProcess& process = runs.start(arguments, without_display(runs.environment()));
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString& text : expected) QVERIFY2(output.contains(text), qPrintable(output));
    QCOMPARE(process.readAllStandardError(), QByteArray());
  }

  // Refused before any window (no display is there to open one) with exit code 2.
  void bad_arguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown long") << QStringList{"--bogus"} << "未知的选项 --bogus";
    QTest::newRow("unknown short") << QStringList{"-x"} << "未知的选项 -x";
    QTest::newRow("unknown with value")
        << QStringList{"--start", "--gateway=1"} << "未知的选项 --gateway";
    QTest::newRow("Qt option without its value") << QStringList{"-platform"} << "-platform 缺少值";
    QTest::newRow("stray argument") << QStringList{"foo"} << "多余的参数 foo";
  }

  void bad_arguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    program_runs runs;
    QProcess& process = runs.start(arguments, without_display(runs.environment()));
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(error.startsWith(QStringLiteral("quorvel：")), qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("--help")), qPrintable(error));
    QCOMPARE(error.count(QLatin1Char('\n')), 1);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
  }

  // Qt's own options reach Qt: -platform gives the display the environment does not.
  // -session, as a session manager passes it, is taken too. The running copy answers a later
  // launch with --tray, which then ends at once.
  void qt_options_and_tray_hand_over() {
    program_runs runs;
    QProcess& first =
        runs.start({"-platform", "offscreen", "-session", "abc_123", "-style", "fusion"},
                   without_display(runs.environment()));
    QTRY_VERIFY_WITH_TIMEOUT(runs.answering(), 60000);
    QCOMPARE(first.state(), QProcess::Running);
    const long before = echo_requests_received();
    QCOMPARE(
        runs.run({"--tray", "-platform", "offscreen"}, 60000, without_display(runs.environment())),
        0);
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(echo_requests_received(), before);  // --tray alone starts no test
  }

  // A launch with --start while a copy runs: that copy starts a test (its probes reach the
  // kernel of this namespace) and the launch ends with 0.
  void start_hands_over() {
    program_runs runs;
    runs.write_settings("[pingtest]\ngway_ip=127.0.0.2\n");
    runs.start({});
    QTRY_VERIFY_WITH_TIMEOUT(runs.answering(), 60000);
    const long before = echo_requests_received();
    QCOMPARE(runs.run({"--start"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(echo_requests_received() > before, 20000);
  }

  // --start alone starts the test with the stored options.
  void start_at_launch() {
    program_runs runs;
    runs.write_settings("[pingtest]\ngway_ip=127.0.0.3\n");
    const long before = echo_requests_received();
    QProcess& first = runs.start({"--start"});
    QTRY_VERIFY_WITH_TIMEOUT(echo_requests_received() > before, 60000);
    QCOMPARE(first.state(), QProcess::Running);
  }
};

QTEST_GUILESS_MAIN(test_launch)
#include "test_launch.moc"
