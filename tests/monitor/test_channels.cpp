// The table of the twins against the literal texts that the windows, exports and alerts show.
#include "monitor/channels.h"

#include <QTest>

using namespace quorvel;

class test_channels : public QObject {
  Q_OBJECT

private slots:
  // One row per channel index, 0 and 1. Each column holds the literal text that the table must
  // give.
  void texts_of_each_channel_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("infix");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("caption_prefix");
    QTest::addColumn<QString>("float_prefix");
    QTest::newRow("gateway") << 0 << "网关"
                             << "wg"
                             << "网关测试结果"
                             << "网关测试结果   平均速度："
                             << "网关:";
    QTest::newRow("external") << 1 << "外网"
                              << "ww"
                              << "外网测试结果"
                              << "外网测试结果   平均速度："
                              << "外网:";
  }

  void texts_of_each_channel() {
    QFETCH(int, channel);
    const quorvel::channel_texts& texts = channel_table.at(std::size_t(channel));
    // QTEST compares the value against the column of the current row with that name.
    QTEST(QString::fromUtf8(texts.name), "name");
    QTEST(QString::fromUtf8(texts.infix), "infix");
    QTEST(QString::fromUtf8(texts.caption), "caption");
    QTEST(QString::fromUtf8(texts.caption_prefix), "caption_prefix");
    QTEST(QString::fromUtf8(texts.float_prefix), "float_prefix");
  }

  // One order for the four record lists everywhere: the gateway's lists first, high ping first.
  void record_lists_in_one_order() {
    // The four values show the index is the channel's position times two plus the kind's position:
    // gateway 0 and 1, external 2 and 3.
    QCOMPARE(record_list_index(0, episode_kind::high_ping), std::size_t{0});
    QCOMPARE(record_list_index(0, episode_kind::timeout), std::size_t{1});
    QCOMPARE(record_list_index(1, episode_kind::high_ping), std::size_t{2});
    QCOMPARE(record_list_index(1, episode_kind::timeout), std::size_t{3});
    QCOMPARE(record_list_count, std::size_t{4});
    // Each entry of episode_kind_table must sit at kind_index of its own kind, so the table can be
    // indexed by kind.
    for (const episode_kind kind : episode_kinds)
      QCOMPARE(episode_kind_table[kind_index(kind)].kind, kind);
  }

  void kind_texts() {
    const auto& high = episode_kind_table[kind_index(episode_kind::high_ping)];
    const auto& timeout = episode_kind_table[kind_index(episode_kind::timeout)];
    QCOMPARE(QString::fromUtf8(high.name), QStringLiteral("高延迟"));
    QCOMPARE(QString::fromUtf8(timeout.name), QStringLiteral("超时"));
    // The record window's list names and captions are made from the channel and the kind.
    QCOMPARE(QString("list_%1_%2").arg(channel_table[0].infix, high.infix),
             QStringLiteral("list_wg_ping"));
    QCOMPARE(QString("list_%1_%2").arg(channel_table[1].infix, timeout.infix),
             QStringLiteral("list_ww_out"));
    // A list title is the channel name followed by the kind's list_title.
    QCOMPARE(QString::fromUtf8(channel_table[0].name) + QString::fromUtf8(high.list_title),
             QStringLiteral("网关高ping值列表"));
    QCOMPARE(QString::fromUtf8(channel_table[1].name) + QString::fromUtf8(timeout.list_title),
             QStringLiteral("外网超时/丢包列表"));
    // An alert text is the channel name followed by the kind's alert_dropped.
    QCOMPARE(QString::fromUtf8(channel_table[0].name) + QString::fromUtf8(timeout.alert_dropped),
             QStringLiteral("网关连接中断"));
    QCOMPARE(QString::fromUtf8(channel_table[1].name) + QString::fromUtf8(high.alert_dropped),
             QStringLiteral("外网延迟过高"));
  }

  void shared_timing() {
    // The probe timeout of 5000 ms and the period of 1000 ms are pinned as literal values.
    QCOMPARE(probe_timeout_ms, 5000);
    QCOMPARE(probe_period_ms, 1000);
  }
};

// The tests run without creating an application object.
QTEST_APPLESS_MAIN(test_channels)
#include "test_channels.moc"
