// The service's options: what a file gives, what it leaves at the default with a note, and what
// it refuses, naming the key, the value and the range.
#include "settings/service_options.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

namespace {

QStringList texts(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list << QString::fromStdString(line);
  return list;
}

}  // namespace

class test_service_options : public QObject {
  Q_OBJECT

private slots:
  void file_read_data() {
    QTest::addColumn<QByteArray>("file");  // "-" for no file at all
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("external");
    QTest::addColumn<QString>("note");     // a part of the one note expected, or empty
    QTest::addColumn<QString>("refusal");  // a part of the one refusal expected, or empty
    QTest::newRow("no file") << QByteArray("-") << "192.168.0.1"
                             << "baidu.com"
                             << "不存在"
                             << "";
    QTest::newRow("desktop file as it is")
        << QByteArray("[pingtest]\ngway_ip= 127.0.0.5 \nouter_ip=1\ngway_pi_start=1\n")
        << "127.0.0.5"
        << "www.qq.com"
        << ""
        << "";
    QTest::newRow("service's own external host")
        << QByteArray("[pingtest]\ngway_ip=127.0.0.5\n[quorveld]\nexternal=example.net\n")
        << "127.0.0.5"
        << "example.net"
        << ""
        << "";
    QTest::newRow("unknown key noted")
        << QByteArray("[pingtest]\ngway_ip=127.0.0.5\ngway_pi_tme=200\n") << "127.0.0.5"
        << "baidu.com"
        << "[pingtest] gway_pi_tme：未知的设置"
        << "";
    QTest::newRow("host index out of range")
        << QByteArray("[pingtest]\ngway_ip=127.0.0.5\nouter_ip=2\n") << "127.0.0.5"
        << "baidu.com"
        << ""
        << "[pingtest] outer_ip = \"2\"：应为 0 到 1 之间的整数";
    QTest::newRow("switch that is no 0 or 1")
        << QByteArray("[pingtest]\ngway_ip=127.0.0.5\nouter_ou_start=yes\n") << "127.0.0.5"
        << "baidu.com"
        << ""
        << "[pingtest] outer_ou_start = \"yes\"：应为 0 到 1";
    QTest::newRow("threshold below its least")
        << QByteArray("[pingtest]\ngway_ip=127.0.0.5\ngway_pi_time=0\n") << "127.0.0.5"
        << "baidu.com"
        << ""
        << "[pingtest] gway_pi_time = \"0\"：应为 1 到";
    QTest::newRow("history days out of range")
        << QByteArray("[pingtest]\ngway_ip=127.0.0.5\n[quorvel]\nhistory_days=4000\n")
        << "127.0.0.5"
        << "baidu.com"
        << ""
        << "[quorvel] history_days = \"4000\"";
    QTest::newRow("gateway not set") << QByteArray("[pingtest]\ngway_pi_num=2\n") << "192.168.0.1"
                                     << "baidu.com"
                                     << "[pingtest] gway_ip 未设置"
                                     << "";
    QTest::newRow("empty gateway") << QByteArray("[pingtest]\ngway_ip=\n") << ""
                                   << "baidu.com"
                                   << ""
                                   << "局域网网关不能为空！";
  }

  void file_read() {
    QFETCH(QByteArray, file);
    QFETCH(QString, gateway);
    QFETCH(QString, external);
    QFETCH(QString, note);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath("quorveld.ini");
    if (file != "-") {
      QFile out(path);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(file);
    }
    const service_options_reading reading = read_service_options(path.toStdString());
    QCOMPARE(QString::fromStdString(reading.options.gateway), gateway);
    QCOMPARE(QString::fromStdString(reading.options.external), external);
    const QStringList notes = texts(reading.notes);
    const QStringList refusals = texts(reading.refusals);
    QCOMPARE(notes.size(), note.isEmpty() ? 0 : 1);
    QCOMPARE(refusals.size(), refusal.isEmpty() ? 0 : 1);
    if (!note.isEmpty()) QVERIFY2(notes[0].contains(note), qPrintable(notes[0]));
    if (!refusal.isEmpty()) QVERIFY2(refusals[0].contains(refusal), qPrintable(refusals[0]));
  }

  void record_options_read() {
    QTemporaryDir dir;
    const QString path = dir.filePath("quorveld.ini");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(
        "[pingtest]\ngway_ip=127.0.0.5\nouter_pi_start=1\nouter_pi_time=250\nouter_pi_num=3\n"
        "gway_ou_start=1\ngway_ou_num=2\n[quorvel]\nhistory_days=30\n");
    out.close();
    const service_options options = read_service_options(path.toStdString()).options;
    const service_record_option& external_ping = options.records[1][0];
    QVERIFY(external_ping.enabled);
    QCOMPARE(external_ping.threshold_ms, 250);
    QCOMPARE(external_ping.ignore_count, 3);
    QVERIFY(options.records[0][1].enabled);
    QCOMPARE(options.records[0][1].ignore_count, 2);
    QVERIFY(!options.records[0][0].enabled);
    QCOMPARE(options.records[0][0].threshold_ms, 500);
    QCOMPARE(options.history_days, 30);
  }
};

QTEST_GUILESS_MAIN(test_service_options)
#include "test_service_options.moc"
