// The Chinese font: which faces are asked for, and how a font is fitted to a width.
#include "widgets/fonts.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>

using namespace quorvel;

namespace {

const QString sample = QStringLiteral("ms的时长，记录时忽略");

qreal ink(const QFont& font, const QString& text) {
  return QFontMetricsF(font).tightBoundingRect(text).right();
}

}  // namespace

class test_fonts : public QObject {
  Q_OBJECT

private slots:
  void a_font_that_fits_is_left_alone() {
    const QFont font = chinese_font(14);
    const QFont fitted = font_fitting_width(font, {sample}, ink(font, sample) + 1);
    QCOMPARE(fitted, font);
  }

  // Trailing blanks may run under a neighbour: they take no room.
  void trailing_blanks_take_no_room() {
    const QFont font = chinese_font(14);
    const QFont fitted =
        font_fitting_width(font, {sample + QStringLiteral("        ")}, ink(font, sample) + 1);
    QCOMPARE(fitted, font);
  }

  // A little too wide: narrowed, at the same height.
  void a_little_too_wide_is_narrowed() {
    const QFont font = chinese_font(14);
    const qreal width = ink(font, sample) * 0.93;
    const QFont fitted = font_fitting_width(font, {sample}, width);
    QCOMPARE(fitted.pixelSize(), 14);
    QVERIFY(fitted.stretch() < 100 && fitted.stretch() >= 80);
    QVERIFY(ink(fitted, sample) <= width);
  }

  // Far too wide for narrowing alone: smaller as well, the widest of several texts deciding.
  void far_too_wide_is_shrunk() {
    const QFont font = chinese_font(14);
    const QString longer = sample + sample.left(3);
    const qreal width = ink(font, sample) * 0.6;
    const QFont fitted = font_fitting_width(font, {sample, longer}, width);
    QVERIFY(fitted.pixelSize() < 14);
    QVERIFY(ink(fitted, longer) <= width);
    QVERIFY(ink(fitted, sample) <= width);
  }

  // Simplified Chinese faces come before any other variant of a pan-CJK face.
  void simplified_chinese_faces_first() {
    const QStringList families = chinese_font_families();
    QVERIFY(families.indexOf("Noto Sans CJK SC") >= 0);
    for (const QString& family : families) {
      if (family.endsWith(QLatin1String(" JP")) || family.endsWith(QLatin1String(" TC")))
        QVERIFY(families.indexOf(family) > families.indexOf("Noto Sans CJK SC"));
    }
    const QFontInfo face(chinese_font(14));
    QVERIFY2(!face.family().endsWith(QLatin1String(" JP")), qPrintable(face.family()));
  }
};

QTEST_MAIN(test_fonts)
#include "test_fonts.moc"
