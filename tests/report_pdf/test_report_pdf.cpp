// The report as PDF: A4 pages whose text (read back with pdftotext) holds the figures, set in an
// embedded Chinese font (pdffonts); a file that cannot be written leaves nothing and says why.
// Run once per Chinese font package alone; QUORVEL_EXPECT_FONT names the face that must be
// embedded.
#include "../report/report_fixture.h"
#include "report_pdf/report_pdf.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QString tool_output(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

// pdftotext breaks lines and may put blanks between glyphs; compare without any.
QString squeezed(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

// How each family's face is named in the PDF (its PostScript name, after the subset's tag).
QString embedded_name(const QString& family) {
  if (family == QStringLiteral("Noto Sans CJK SC")) return QStringLiteral("NotoSansCJK");
  if (family == QStringLiteral("WenQuanYi Micro Hei")) return QStringLiteral("WenQuanYi");
  if (family == QStringLiteral("AR PL UMing CN")) return QStringLiteral("UMing");
  return family;
}

QString text_of(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

class test_report_pdf : public QObject {
  Q_OBJECT

private slots:
  void pdf_holds_the_figures_in_an_embedded_font() {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
      QSKIP("pdftotext and pdffonts (poppler-utils) are not installed");
    const report_input input = input_of(sample_input(11, {"192.0.2.1", "<b>&ext"}));
    const report_figures figures = compute_report_figures(input);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("报告.pdf"));
    QCOMPARE(write_report_pdf(path, input, figures), QString());
    // The screenshots script takes the page from here.
    if (const QString keep = qEnvironmentVariable("QUORVEL_KEEP_REPORT_PDF"); !keep.isEmpty()) {
      QFile::remove(keep);
      QVERIFY(QFile::copy(path, keep));
    }

    const QString info = tool_output(QStringLiteral("pdfinfo"), {path});
    QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
    const int pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
    QVERIFY2(pages >= 2, qPrintable(info));

    const QString text =
        squeezed(tool_output(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}));
    QVERIFY(!text.isEmpty());
    // Ideographs read back as themselves, never as the radicals some faces draw alike.
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("[\\x{2E80}-\\x{2FDF}]"))));
    QStringList wanted{QStringLiteral("Quorvel连接质量报告"),
                       QStringLiteral("概要"),
                       QStringLiteral("中断"),
                       QStringLiteral("降级时段"),
                       QStringLiteral("按小时丢包率"),
                       QStringLiteral("按小时高延迟比例"),
                       QStringLiteral("延迟曲线"),
                       QStringLiteral("未监测时段"),
                       QStringLiteral("计算方法"),
                       QStringLiteral("<b>&ext"),
                       squeezed(text_of(report_time_text(input.from)))};
    for (const channel_figures& row : figures.rows) {
      wanted << QString::number(row.probes) << QString::number(row.lost)
             << QString::asprintf("%.2f%%", *row.loss_percent())
             << QString::asprintf("%.3f%%", *row.availability_percent())
             << QString::asprintf("%dms", *row.p95_ms)
             << QString::asprintf("%.1fms", *row.jitter_ms);
      for (const report_outage& outage : row.outages) {
        wanted << squeezed(text_of(report_time_text(outage.start)));
        if (row.channel == 1)
          wanted << QString::fromUtf8(gateway_state_text(outage.gateway).data());
      }
    }
    for (const unmonitored_stretch& stretch : figures.unmonitored)
      wanted << squeezed(text_of(report_time_text(stretch.end)));
    for (const QString& figure : wanted) {
      QVERIFY2(text.contains(figure), qPrintable(figure + QStringLiteral(" not in:\n") + text));
    }

    const QString fonts = tool_output(QStringLiteral("pdffonts"), {path});
    const QString expected = embedded_name(qEnvironmentVariable("QUORVEL_EXPECT_FONT"));
    bool embedded = false;
    for (const QString& line : fonts.split(QLatin1Char('\n')).mid(2)) {
      const QStringList fields = line.simplified().split(QLatin1Char(' '));
      // name type... emb sub uni object generation: "yes" in the emb column
      if (fields.size() < 6 || !line.contains(expected, Qt::CaseInsensitive)) continue;
      embedded = embedded || fields.at(fields.size() - 5) == QStringLiteral("yes");
    }
    QVERIFY2(embedded, qPrintable(QStringLiteral("%1 not embedded:\n%2").arg(expected, fonts)));
  }

  void unwritable_folder_leaves_nothing() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("missing/报告.pdf"));
    const report_input input = input_of(sample_input(11, {"192.0.2.1", "<b>&ext"}));
    const QString message = write_report_pdf(path, input, compute_report_figures(input));
    QVERIFY(message.contains(QStringLiteral("没有生成报告")));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
  }
};

QTEST_MAIN(test_report_pdf)
#include "test_report_pdf.moc"
