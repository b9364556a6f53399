// The report page: its JSON block read back equals the figures, it references nothing outside
// itself, texts from the user are escaped whatever bytes they hold, and its time and duration
// texts.
#include "report/report_chart.h"
#include "report/report_html.h"
#include "report_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTest>

using namespace quorvel;
using namespace quorvel::testing;

Q_DECLARE_METATYPE(quorvel::testing::plain_input)

namespace {

constexpr std::int64_t minute_start = 1'796'899'980;
const QByteArray json_opening = R"(<script type="application/json" id="quorvel-report">)";

QByteArray json_block(const QByteArray& html) {
  const qsizetype start = html.indexOf(json_opening);
  if (start < 0) return {};
  const qsizetype body = start + json_opening.size();
  return html.mid(body, html.indexOf("</script>", body) - body);
}

QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What a reader of the page sees of a text that may hold bytes that are not UTF-8.
QString shown(const std::string& text) {
  QString out;
  for (const char byte : text)
    out += static_cast<unsigned char>(byte) >= 0x80 ? QChar(0xFFFD) : QChar(byte);
  return out;
}

QSet<QString> key_set(const QJsonObject& object) {
  const QStringList keys = object.keys();
  return {keys.begin(), keys.end()};
}

void compare_number(const QJsonValue& value, const std::optional<double>& want, const char* key) {
  if (!want) {
    QVERIFY2(value.isNull(), key);
    return;
  }
  QVERIFY2(value.isDouble(), key);
  QVERIFY2(std::abs(value.toDouble() - *want) < 0.00005 + 1e-12, key);
}

void compare_row(const QJsonObject& json, const channel_figures& row) {
  QSet<QString> keys{
      "channel",          "address",   "probes", "lost",   "loss_percent", "availability_percent",
      "degraded_minutes", "median_ms", "p95_ms", "p99_ms", "mean_ms",      "jitter_ms",
      "outages"};
  QCOMPARE(key_set(json), keys);
  QCOMPARE(json["channel"].toString(), row.channel == 0 ? QString("网关") : QString("外网"));
  QCOMPARE(json["probes"].toInteger(), row.probes);
  QCOMPARE(json["lost"].toInteger(), row.lost);
  compare_number(json["loss_percent"], row.loss_percent(), "loss_percent");
  compare_number(json["availability_percent"], row.availability_percent(), "availability_percent");
  QCOMPARE(json["degraded_minutes"].toInteger(), static_cast<qint64>(row.degraded.size()));
  const auto as_double = [](const std::optional<std::int32_t>& ms) {
    return ms ? std::optional<double>(*ms) : std::nullopt;
  };
  compare_number(json["median_ms"], as_double(row.median_ms), "median_ms");
  compare_number(json["p95_ms"], as_double(row.p95_ms), "p95_ms");
  compare_number(json["p99_ms"], as_double(row.p99_ms), "p99_ms");
  compare_number(json["mean_ms"], row.mean_ms, "mean_ms");
  compare_number(json["jitter_ms"], row.jitter_ms, "jitter_ms");
  const QJsonArray outages = json["outages"].toArray();
  QCOMPARE(outages.size(), static_cast<qsizetype>(row.outages.size()));
  for (qsizetype i = 0; i < outages.size(); ++i) {
    const QJsonObject outage = outages[i].toObject();
    const report_outage& want = row.outages[static_cast<std::size_t>(i)];
    QCOMPARE(outage["start"].toString(), QString::fromStdString(report_time_text(want.start)));
    QCOMPARE(outage["end"].toString(), QString::fromStdString(report_time_text(want.end)));
    QCOMPARE(outage["seconds"].toInteger(), want.seconds());
    QCOMPARE(outage["reconnecting"].toBool(), want.mark != outage_mark::none);
    QCOMPARE(outage.contains("gateway_answered_percent"), row.channel == 1);
    if (row.channel == 1)
      compare_number(outage["gateway_answered_percent"], want.gateway.answered_percent(),
                     "gateway");
  }
}

}  // namespace

class test_report_html : public QObject {
  Q_OBJECT

private slots:
  void json_block_equals_the_figures_data() {
    QTest::addColumn<plain_input>("input");
    for (std::uint32_t seed = 1; seed <= 6; ++seed)
      QTest::newRow(("sample " + std::to_string(seed)).c_str()) << sample_input(seed);
    QTest::newRow("hosts to escape")
        << sample_input(7, {"<script>alert(\"x\")</script>&'", "ext\xff\xfe\xe4\xb8<b>"});
    QTest::newRow("no run in the span")
        << plain_input{minute_start, minute_start + 600, beijing, {}};
  }
  void json_block_equals_the_figures() {
    QFETCH(plain_input, input);
    const report_input made = input_of(input);
    const report_figures figures = compute_report_figures(made);
    const QByteArray html = QByteArray::fromStdString(report_html(made, figures));
    const QByteArray block = json_block(html);
    QVERIFY(!block.contains('<'));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(block, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject root = document.object();
    QCOMPARE(key_set(root), (QSet<QString>{"channels", "unmonitored"}));
    const QJsonArray channels = root["channels"].toArray();
    QCOMPARE(channels.size(), static_cast<qsizetype>(figures.rows.size()));
    for (qsizetype i = 0; i < channels.size(); ++i) {
      const channel_figures& row = figures.rows[static_cast<std::size_t>(i)];
      compare_row(channels[i].toObject(), row);
      if (QTest::currentTestFailed()) return;
      QCOMPARE(channels[i].toObject()["address"].toString(), shown(row.address));
    }
    const QJsonArray unmonitored = root["unmonitored"].toArray();
    QCOMPARE(unmonitored.size(), static_cast<qsizetype>(figures.unmonitored.size()));
    for (qsizetype i = 0; i < unmonitored.size(); ++i) {
      const unmonitored_stretch& want = figures.unmonitored[static_cast<std::size_t>(i)];
      QCOMPARE(unmonitored[i].toObject()["start"].toString(),
               QString::fromStdString(report_time_text(want.start)));
      QCOMPARE(unmonitored[i].toObject()["end"].toString(),
               QString::fromStdString(report_time_text(want.end)));
    }
  }

  void page_references_nothing_outside_itself() {
    const report_input made = input_of(sample_input(3));
    const QString html = QString::fromStdString(report_html(made, compute_report_figures(made)));
    const QRegularExpression outside(
        R"((\b(src|href|srcset|action|formaction|poster|data)\s*=)|url\s*\(|@import|<link|<iframe|<object|<embed|<img|https?:|//)",
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch found = outside.match(html);
    QVERIFY2(!found.hasMatch(), qPrintable(found.captured()));
    // One script element, and it is the data block.
    QCOMPARE(html.count(QStringLiteral("<script")), 1);
    QVERIFY(html.contains(QString::fromUtf8(json_opening)));
    QVERIFY(html.contains(QStringLiteral("@media print")));
    QVERIFY(html.contains(QStringLiteral("size:A4")));
    // The chart is there with both panes, its loss marks, threshold and the slept stretches.
    QVERIFY(html.contains(QStringLiteral("<svg")));
    QVERIFY(html.contains(QStringLiteral("stroke=\"#ff0000\"")));
    QVERIFY(html.contains(QStringLiteral("stroke-dasharray")));
    QVERIFY(html.contains(QStringLiteral("fill=\"#d8d8d8\"")));
  }

  // The chart's dashed line is the threshold in force at each column: a box below 1 reads as the
  // default, and a change counts from its second on, whatever fraction of a second a column
  // starts at (1000 s over 960 columns here).
  void chart_threshold_line_follows_the_option_changes() {
    plain_input input{minute_start, minute_start + 1000, beijing, {}};
    plain_run& run = input.runs.emplace_back();
    run.id = 1;
    run.start = minute_start;
    run.end = minute_start + 1000;
    run.thresholds(run.start, 40, 0);
    run.thresholds(run.start + 401, 80, 60);  // column 384 starts at 400.0 s, 385 at 401.04 s
    run.probe(0, run.start, 20);
    run.probe(1, run.start, 20);
    const report_input made = input_of(input);
    const chart_drawing chart = report_chart(made, compute_report_figures(made));
    std::vector<const chart_lines*> lines;
    for (const chart_shape& shape : chart.shapes) {
      const auto* found = std::get_if<chart_lines>(&shape);
      if (found && found->colour == threshold_colour && found->dashed) lines.push_back(found);
    }
    QCOMPARE(lines.size(), probe_channel_count);
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
      const std::vector<chart_segment>& segments = lines[channel]->segments;
      QCOMPARE(segments.size(), std::size_t{2});
      QCOMPARE(segments[0].x2 - segments[0].x1, 385.0);
      QCOMPARE(segments[1].x1, segments[0].x2);
      QCOMPARE(segments[1].x2 - segments[0].x1, 960.0);
    }
    // Higher on the page is a greater threshold: 40 then 80 ms, the default 500 then 60 ms.
    QVERIFY(lines[0]->segments[0].y1 > lines[0]->segments[1].y1);
    QVERIFY(lines[1]->segments[0].y1 < lines[1]->segments[1].y1);
  }

  void user_texts_are_escaped() {
    const std::string gateway = "<script>alert(\"x\")</script>&'";
    const std::string external = "ext\xff\xfe\xe4\xb8";  // stray bytes and a cut-off character
    plain_input input = sample_input(5, {gateway, external});
    input.runs[0].events.push_back(
        {{input.runs[0].start + 310, beijing}, run_event_kind::gateway_change, "<i>\xc0"});
    report_input made = input_of(input);
    made.zone_name = "Zone<&>\"\x01";
    const std::string html = report_html(made, compute_report_figures(made));
    QVERIFY(html.find("<script>alert") == std::string::npos);
    QVERIFY(html.find("<i>") == std::string::npos);
    QVERIFY(html.find("Zone<") == std::string::npos);
    QVERIFY(html.find('\x01') == std::string::npos);
    QVERIFY(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;") !=
            std::string::npos);
    QVERIFY(html.find("ext\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") != std::string::npos);
    QVERIFY(html.find("\\u003cscript\\u003ealert(\\\"x\\\")\\u003c/script\\u003e\\u0026'") !=
            std::string::npos);
    // The whole page is UTF-8.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(QByteArray::fromStdString(html));
    QVERIFY(!decoder.hasError());
    QVERIFY(!decoded.isEmpty());
  }

  void time_text_data() {
    QTest::addColumn<qint64>("utc");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    QTest::newRow("Beijing") << qint64{minute_start} << beijing << "2026-12-10 18:53:00+08:00";
    QTest::newRow("UTC") << qint64{minute_start} << 0 << "2026-12-10 10:53:00+00:00";
    QTest::newRow("New York, the day before")
        << qint64{1'796'947'200} << -18000 << "2026-12-10 19:00:00-05:00";
    QTest::newRow("Kathmandu") << qint64{minute_start} << 20700 << "2026-12-10 16:38:00+05:45";
    QTest::newRow("half an hour west")
        << qint64{minute_start} << -1800 << "2026-12-10 10:23:00-00:30";
  }
  void time_text() {
    QFETCH(qint64, utc);
    QFETCH(int, offset);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(report_time_text({utc, offset})), text);
  }

  void duration_and_offset_texts() {
    QCOMPARE(text_of(duration_text(0)), QString("0秒"));
    QCOMPARE(text_of(duration_text(59)), QString("59秒"));
    QCOMPARE(text_of(duration_text(61)), QString("1分1秒"));
    QCOMPARE(text_of(duration_text(3600)), QString("1小时0分0秒"));
    QCOMPARE(text_of(duration_text(90061)), QString("25小时1分1秒"));
    QCOMPARE(text_of(utc_offset_text(28800)), QString("UTC+08:00"));
    QCOMPARE(text_of(utc_offset_text(-12600)), QString("UTC-03:30"));
  }
};

QTEST_APPLESS_MAIN(test_report_html)
#include "test_report_html.moc"
