// The refusal's texts where they depend on the system: each socket kind's failure named in its own
// place, and the setcap command's program path surviving a real shell whatever it contains.
#include <QProcess>
#include <QTest>

#include <cerrno>

#include "system/echo_refusal_text.h"

using namespace quorvel;

class test_echo_refusal_text : public QObject {
  Q_OBJECT

private slots:
  void reason_names_each_failure_in_its_place_data() {
    QTest::addColumn<int>("datagram_error");
    QTest::addColumn<int>("raw_error");
    QTest::addColumn<QString>("datagram_text");
    QTest::addColumn<QString>("raw_text");
    QTest::newRow("no permission, no support")
        << EACCES << EAFNOSUPPORT << QStringLiteral("没有权限") << QStringLiteral("系统不支持");
    QTest::newRow("too many files, no memory")
        << EMFILE << ENOMEM << QStringLiteral("打开的文件过多") << QStringLiteral("内存不足");
    QTest::newRow("other errors by number")
        << EPERM << 1234 << QStringLiteral("没有权限") << QStringLiteral("错误码 1234");
  }

  void reason_names_each_failure_in_its_place() {
    QFETCH(int, datagram_error);
    QFETCH(int, raw_error);
    QFETCH(QString, datagram_text);
    QFETCH(QString, raw_text);
    const QString reason =
        QString::fromStdString(echo_refusal_reason(datagram_error, raw_error, "1 0"));
    QVERIFY2(
        reason.contains(QStringLiteral("数据报套接字（") + datagram_text + QStringLiteral("）")),
        qPrintable(reason));
    QVERIFY2(
        reason.contains(QStringLiteral("原始 ICMP 套接字（") + raw_text + QStringLiteral("）")),
        qPrintable(reason));
    QVERIFY2(reason.contains(QStringLiteral("当前范围是“1 0”")), qPrintable(reason));
  }

  void setcap_command_keeps_the_path_whole_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("/usr/bin/quorvel");
    QTest::newRow("space") << QStringLiteral("/opt/my programs/quorvel");
    QTest::newRow("single quote") << QStringLiteral("/home/o'neil/quorvel");
    QTest::newRow("shell characters") << QStringLiteral("/tmp/$HOME;`id`&\"x\"*/quorvel");
    QTest::newRow("chinese folder") << QStringLiteral("/home/用户/程序/quorvel");
  }

  // The command as the user would paste it, with printf standing in for setcap.
  void setcap_command_keeps_the_path_whole() {
    QFETCH(QString, path);
    const std::string command = echo_refusal_fixes(path.toStdString()).back().command;
    const std::string prefix = "sudo setcap cap_net_raw+p ";
    QVERIFY2(command.rfind(prefix, 0) == 0, command.c_str());
    QProcess shell;
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("printf %s ") +
                                           QString::fromStdString(command.substr(prefix.size()))});
    QVERIFY(shell.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), path);
  }
};

QTEST_APPLESS_MAIN(test_echo_refusal_text)

#include "test_echo_refusal_text.moc"
