// The headless service as its user runs it: the built quorveld in a private namespace, its options
// from a file of the test's, its run ended by signals, its history read back.
#include "history/history_reader.h"
#include "text/program_version.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace quorvel;

namespace {

constexpr const char* gateway = "127.0.0.5";
constexpr const char* external = "127.0.0.6";

class service_run {
public:
  QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

  void write_settings(const QByteArray& text) const {
    QFile file(path("quorveld.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QProcess& start(QStringList arguments) {
    process_.setProgram(QStringLiteral(QUORVEL_SERVICE));
    arguments << "--config" << path("quorveld.ini") << "--history" << path("history.sqlite");
    process_.setArguments(arguments);
    process_.start();
    return process_;
  }

  // The output so far, read as it comes.
  QString output() {
    output_ += QString::fromUtf8(process_.readAllStandardOutput());
    return output_;
  }
  QString errors() {
    errors_ += QString::fromUtf8(process_.readAllStandardError());
    return errors_;
  }
  int lines_of(const char* channel) {
    return int(output().count(QRegularExpression(QString("^%1 \\d{4}-").arg(channel),
                                                 QRegularExpression::MultilineOption)));
  }

  ~service_run() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }

private:
  QTemporaryDir dir_;
  QProcess process_;
  QString output_;
  QString errors_;
};

}  // namespace

class test_quorveld : public QObject {
  Q_OBJECT

private slots:
  void command_line_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    const QByteArray valid = QByteArray("[pingtest]\ngway_ip=") + gateway + "\n";
    QTest::newRow("version") << QStringList{"--version"} << valid << 0
                             << QString::fromUtf8(program_version().data());
    QTest::newRow("unknown option") << QStringList{"--bogus"} << valid << 2 << "bogus";
    QTest::newRow("stray argument") << QStringList{"stray"} << valid << 2 << "stray";
    QTest::newRow("valid file checked")
        << QStringList{"--check-config"} << valid << 0 << "设置有效";
    QTest::newRow("count out of range")
        << QStringList{"--check-config"} << valid + "gway_pi_num=15\n"
        << 1 << "[pingtest] gway_pi_num = \"15\"：应为 0 到 9 之间的整数";
    QTest::newRow("threshold not a number")
        << QStringList{"--check-config"} << valid + "outer_pi_time=5O0\n"
        << 1 << "[pingtest] outer_pi_time = \"5O0\"";
    QTest::newRow("refused file starts nothing")
        << QStringList{} << QByteArray("[pingtest]\ngway_ip=\n") << 1 << "局域网网关不能为空！";
  }

  void command_line() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(int, status);
    QFETCH(QString, said);
    service_run run;
    run.write_settings(settings);
    QProcess& service = run.start(arguments);
    QVERIFY(service.waitForFinished(20000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), status);
    QVERIFY2((run.output() + run.errors()).contains(said), qPrintable(run.errors()));
    QVERIFY(!QFile::exists(run.path("history.sqlite")) || status == 0);
  }

  // Started, given a refused file on SIGHUP (kept going as it was), stopped by SIGTERM: the run
  // is in the history as 停止, with a stored probe for every probe line it printed.
  void whole_run_ended_by_sigterm() {
    service_run run;
    run.write_settings(QByteArray("[pingtest]\ngway_ip=") + gateway +
                       "\ngway_ou_start=1\n[quorveld]\nexternal=" + external + "\n");
    QProcess& service = run.start({"--log-probes"});
    QTRY_VERIFY_WITH_TIMEOUT(run.lines_of("网关") >= 2 && run.lines_of("外网") >= 2, 30000);
    QVERIFY(run.output().startsWith(QString("quorveld %1 开始监测：网关 %2，外网 %3")
                                        .arg(program_version().data(), gateway, external)));

    run.write_settings("[pingtest]\ngway_ip=127.0.0.5\ngway_ou_num=10\n");
    ::kill(static_cast<pid_t>(service.processId()), SIGHUP);
    QTRY_VERIFY_WITH_TIMEOUT(run.errors().contains("沿用原来的设置"), 10000);
    const int before = run.lines_of("网关");
    QTRY_VERIFY_WITH_TIMEOUT(run.lines_of("网关") >= before + 2, 30000);

    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(20000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    QVERIFY(run.output().endsWith("停止监测（停止）\n"));

    history::reader reader(run.path("history.sqlite").toStdString());
    const auto stored = reader.runs();
    QCOMPARE(stored.size(), std::size_t{1});
    QCOMPARE(stored[0].end_kind, run_end_kind::stopped);
    QCOMPARE(stored[0].gateway, std::string(gateway));
    QCOMPARE(stored[0].external, std::string(external));
    const probe_record_list probes = reader.probes(stored[0].id);
    QCOMPARE(int(probes.count(0)), run.lines_of("网关"));
    QCOMPARE(int(probes.count(1)), run.lines_of("外网"));
  }

  // No display libraries: the service runs where no desktop is installed.
  void links_no_display_library() {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(QUORVEL_SERVICE)});
    QVERIFY(ldd.waitForFinished(10000));
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    QVERIFY(libraries.contains("libQt6Core"));
    for (const char* display : {"libQt6Gui", "libQt6Widgets", "libX11", "libxcb", "libGL"})
      QVERIFY2(!libraries.contains(display), display);
  }
};

QTEST_GUILESS_MAIN(test_quorveld)
#include "test_quorveld.moc"
