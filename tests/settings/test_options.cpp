// The table of options against the keys the settings file has always used, and the limits of the
// numbers read through it.
#include "settings/options.h"
#include "settings/settings_file.h"

#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

class test_options : public QObject {
  Q_OBJECT

private slots:
  void keys_and_defaults_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("default_text");
    auto row = [](const option_key& option) {
      QTest::newRow(option.key.c_str())
          << QString::fromUtf8(option.section.data(), qsizetype(option.section.size()))
          << QString::fromStdString(option.key)
          << QString::fromUtf8(option.default_text.data(), qsizetype(option.default_text.size()));
    };
    using part = record_option_part;
    row(options::gateway_address());
    row(options::external_host());
    row(options::record_option(0, 0, part::start));
    row(options::record_option(0, 0, part::threshold));
    row(options::record_option(1, 0, part::ignore_count));
    row(options::record_option(1, 1, part::start));
    row(options::record_option(0, 1, part::ignore_count));
    row(options::history_days());
    row(options::tray_close());
  }

  void keys_and_defaults() {
    static const QMap<QString, QStringList> expected{
        {"gway_ip", {"pingtest", "192.168.0.1"}}, {"outer_ip", {"pingtest", "0"}},
        {"gway_pi_start", {"pingtest", "0"}},     {"gway_pi_time", {"pingtest", "500"}},
        {"outer_pi_num", {"pingtest", "0"}},      {"outer_ou_start", {"pingtest", "0"}},
        {"gway_ou_num", {"pingtest", "0"}},       {"history_days", {"quorvel", "365"}},
        {"tray_close", {"quorvel", "0"}},
    };
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, default_text);
    QVERIFY2(expected.contains(key), qPrintable(key));
    QCOMPARE(section, expected[key][0]);
    QCOMPARE(default_text, expected[key][1]);
  }

  void numbers_are_kept_within_their_limits_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");
    QTest::newRow("missing") << QString() << 365;
    QTest::newRow("inside") << "30" << 30;
    QTest::newRow("zero keeps everything") << "0" << 0;
    QTest::newRow("above") << "99999" << 3650;
    QTest::newRow("below") << "-5" << 0;
    QTest::newRow("no number") << "abc" << 365;
  }

  void numbers_are_kept_within_their_limits() {
    QFETCH(QString, stored);
    QFETCH(int, read);
    QTemporaryDir dir;
    const std::string path = dir.filePath("ini.ini").toStdString();
    if (!stored.isNull()) write_option(path, options::history_days(), stored.toStdString());
    QCOMPARE(read_number_option(path, options::history_days()), read);
    // The pingtest section stays as it was.
    QCOMPARE(read_setting(path, "pingtest", "history_days", "none"), std::string("none"));
  }
};

QTEST_APPLESS_MAIN(test_options)
#include "test_options.moc"
