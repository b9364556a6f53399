#include "report_pdf/report_pdf.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSaveFile>

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <variant>

namespace quorvel {

namespace {

// One unit is one point on the page.
constexpr int points_per_inch = 72;
constexpr double page_margin_mm = 12.0;
constexpr double cell_padding = 2.5;
constexpr double least_wrap_width = 90.0;
const QColor text_colour(0x20, 0x20, 0x20);
const QColor note_colour(0x60, 0x60, 0x60);
const QColor rule_colour(0xc8, 0xc8, 0xc8);
const QColor header_fill(0xf0, 0xf0, 0xf0);

QString text_of(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor colour_of(const chart_colour& colour) { return {colour.red, colour.green, colour.blue}; }

Qt::Alignment alignment_of(doc_align align) {
  switch (align) {
    case doc_align::left:
      return Qt::AlignLeft | Qt::AlignVCenter;
    case doc_align::center:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case doc_align::right:
      break;
  }
  return Qt::AlignRight | Qt::AlignVCenter;
}

// The faces of Debian's Chinese font packages, the first one installed taken; the PDF embeds the
// glyphs it uses.
QFont report_font(double points, bool bold = false) {
  QFont font;
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("AR PL UMing CN")});
  font.setPointSizeF(points);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  // Latin and Han text need no shaping; shaped, a CJK face may set digits with glyphs that its
  // character map does not reach, and the PDF could not say which characters they show.
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

// A PDF says which character each glyph shows by the lowest character the font maps to it. Faces
// that share one glyph between an ideograph and its radical (U+2E80 to U+2FDF) would make the
// ideograph read back as the radical, which looks the same but is not found by a search. The
// radicals in the character maps are turned back into the ideographs, each in the same 4 hex
// digits, so that no offset in the file moves.
class radical_fold {
public:
  explicit radical_fold(const QFont& font) : font_(QRawFont::fromFont(font)) {}

  void apply(QByteArray& pdf) {
    for (qsizetype begin = pdf.indexOf("begincmap"); begin >= 0;
         begin = pdf.indexOf("begincmap", begin + 1)) {
      const qsizetype end = pdf.indexOf("endcmap", begin);
      if (end < 0) return;
      for (qsizetype at = pdf.indexOf('<', begin); at >= 0 && at + 5 < end;
           at = pdf.indexOf('<', at + 1)) {
        if (pdf.at(at + 5) != '>') continue;
        bool hex = false;
        const char16_t code = static_cast<char16_t>(pdf.mid(at + 1, 4).toUInt(&hex, 16));
        if (!hex || code < first_radical || code > last_radical) continue;
        if (const char16_t ideograph = ideograph_of(code))
          pdf.replace(at + 1, 4,
                      QByteArray::number(ideograph, 16).toUpper().rightJustified(4, '0'));
      }
    }
  }

private:
  static constexpr char16_t first_radical = 0x2E80;
  static constexpr char16_t last_radical = 0x2FDF;
  static constexpr char16_t first_ideograph = 0x4E00;
  static constexpr char16_t last_ideograph = 0x9FFF;

  char16_t ideograph_of(char16_t radical) {
    const QString folded = QString(QChar(radical)).normalized(QString::NormalizationForm_KC);
    if (folded.size() == 1 && folded.at(0).unicode() >= first_ideograph)
      return folded.at(0).unicode();
    if (!font_.isValid()) return 0;
    if (glyph_owner_.empty()) {
      QString ideographs;
      for (char16_t code = first_ideograph; code <= last_ideograph; ++code)
        ideographs += QChar(code);
      const QList<quint32> glyphs = font_.glyphIndexesForString(ideographs);
      for (qsizetype at = glyphs.size() - 1; at >= 0; --at) {
        if (glyphs[at] != 0) glyph_owner_[glyphs[at]] = static_cast<char16_t>(first_ideograph + at);
      }
    }
    const QList<quint32> glyph = font_.glyphIndexesForString(QString(QChar(radical)));
    if (glyph.isEmpty()) return 0;
    const auto owner = glyph_owner_.find(glyph.front());
    return owner == glyph_owner_.end() ? 0 : owner->second;
  }

  QRawFont font_;
  std::unordered_map<quint32, char16_t> glyph_owner_;
};

class pdf_pages {
public:
  pdf_pages(QIODevice& device, const report_input& input, const report_figures& figures)
      : writer_(&device), input_(input), figures_(figures) {
    writer_.setPageSize(QPageSize(QPageSize::A4));
    writer_.setPageMargins(
        QMarginsF(page_margin_mm, page_margin_mm, page_margin_mm, page_margin_mm),
        QPageLayout::Millimeter);
    writer_.setResolution(points_per_inch);
    writer_.setCreator(QStringLiteral("Quorvel"));
  }

  bool paint() {
    const report_document document = report_content(input_, figures_);
    writer_.setTitle(text_of(document.title));
    if (!painter_.begin(&writer_)) return false;
    width_ = writer_.width();
    height_ = writer_.height();
    for (const doc_block& block : document.blocks) std::visit(*this, block);
    return painter_.end();
  }

  void operator()(const doc_heading& heading) {
    static constexpr double sizes[] = {16.0, 12.5, 10.0};
    const QFont font = report_font(sizes[std::clamp(heading.level, 1, 3) - 1], true);
    const double line = QFontMetricsF(font, &writer_).height();
    const double before = heading.level == 1 ? 0.0 : heading.level == 2 ? 12.0 : 6.0;
    // A heading never ends a page alone.
    make_room(before + line + 40.0);
    y_ += y_ > 0 ? before : 0.0;
    painter_.setFont(font);
    painter_.setPen(text_colour);
    painter_.drawText(QRectF(0, y_, width_, line), Qt::AlignLeft | Qt::AlignVCenter,
                      text_of(heading.text));
    y_ += line + 2.0;
    if (heading.level == 2) {
      painter_.setPen(QPen(rule_colour, 0.6));
      painter_.drawLine(QPointF(0, y_), QPointF(width_, y_));
      y_ += 4.0;
    }
  }

  void operator()(const doc_paragraph& paragraph) {
    const QFont font = report_font(paragraph.note ? 7.0 : 8.5);
    painter_.setFont(font);
    for (const std::string& line : paragraph.lines) {
      const QString text = text_of(line);
      const QRectF needed =
          painter_.boundingRect(QRectF(0, 0, width_, 1e6), Qt::TextWordWrap | Qt::AlignLeft, text);
      make_room(needed.height());
      painter_.setPen(paragraph.note ? note_colour : text_colour);
      painter_.drawText(QRectF(0, y_, width_, needed.height()), Qt::TextWordWrap | Qt::AlignLeft,
                        text);
      y_ += needed.height() + 2.0;
    }
    y_ += 3.0;
  }

  void operator()(const doc_table& table) {
    const QFont font = report_font(table.kind == doc_table_kind::hours ? 6.0 : 7.0);
    const QFont bold = report_font(font.pointSizeF(), true);
    const std::vector<double> widths = column_widths(table, font);
    const double line = QFontMetricsF(font, &writer_).height() + 2 * cell_padding;
    const bool ruled = table.kind != doc_table_kind::key_value;
    const auto header = [&] {
      if (table.header.empty()) return;
      painter_.setFont(bold);
      draw_row(table.header, widths, line, ruled, true);
    };
    header();
    for (const std::vector<doc_cell>& row : table.rows) {
      painter_.setFont(font);
      const double height = row_height(row, widths, line);
      if (y_ + height > height_) {
        new_page();
        header();
        painter_.setFont(font);
      }
      const bool name_first = table.kind == doc_table_kind::key_value;
      if (name_first) painter_.setFont(bold);
      draw_cell(row.front(), 0, widths.front(), height, ruled, false);
      painter_.setFont(font);
      double x = widths.front();
      for (std::size_t at = 1; at < row.size() && at < widths.size(); ++at) {
        draw_cell(row[at], x, widths[at], height, ruled, false);
        x += widths[at];
      }
      y_ += height;
    }
    y_ += 6.0;
  }

  void operator()(const doc_legend& legend) {
    const QFont font = report_font(7.0);
    painter_.setFont(font);
    const QFontMetricsF metrics(font, &writer_);
    make_room(metrics.height());
    double x = 0;
    for (const auto& [colour, text] : legend.items) {
      painter_.fillRect(QRectF(x, y_ + 2, 12, metrics.height() - 4), colour_of(colour));
      painter_.setPen(note_colour);
      const QString label = text_of(text);
      painter_.drawText(QRectF(x + 15, y_, 80, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        label);
      x += 15 + metrics.horizontalAdvance(label) + 12;
    }
    y_ += metrics.height() + 6.0;
  }

  void operator()(const doc_chart&) {
    const chart_drawing drawing = report_chart(input_, figures_);
    const double scale = width_ / drawing.width;
    make_room(drawing.height * scale);
    painter_.save();
    painter_.translate(0, y_);
    painter_.scale(scale, scale);
    painter_.setFont(report_font(drawing.font_size));
    for (const chart_shape& shape : drawing.shapes) std::visit(shape_painter{painter_}, shape);
    painter_.restore();
    y_ += drawing.height * scale + 4.0;
  }

private:
  struct shape_painter {
    QPainter& painter;
    void operator()(const chart_rect& rect) const {
      const QRectF area(rect.x, rect.y, rect.width, rect.height);
      if (rect.filled) {
        painter.fillRect(area, colour_of(rect.colour));
      } else {
        painter.setPen(QPen(colour_of(rect.colour), 0.8));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area);
      }
    }
    void operator()(const chart_lines& lines) const {
      QPen pen(colour_of(lines.colour), 0.8);
      if (lines.dashed) pen.setDashPattern({5.0 / 0.8, 3.0 / 0.8});
      painter.setPen(pen);
      QList<QLineF> segments;
      segments.reserve(static_cast<qsizetype>(lines.segments.size()));
      for (const chart_segment& s : lines.segments) segments.append(QLineF(s.x1, s.y1, s.x2, s.y2));
      painter.drawLines(segments);
    }
    void operator()(const chart_text& text) const {
      const QString label = text_of(text.text);
      const double advance =
          QFontMetricsF(painter.font(), painter.device()).horizontalAdvance(label);
      const double x = text.anchor == chart_text_anchor::start    ? text.x
                       : text.anchor == chart_text_anchor::middle ? text.x - advance / 2
                                                                  : text.x - advance;
      painter.setPen(colour_of(text.colour));
      painter.drawText(QPointF(x, text.y), label);
    }
  };

  void new_page() {
    writer_.newPage();
    y_ = 0;
  }

  void make_room(double needed) {
    if (y_ > 0 && y_ + needed > height_) new_page();
  }

  double text_width(const QFont& font, const doc_cell& cell) const {
    return QFontMetricsF(font, &writer_).horizontalAdvance(text_of(cell.text)) + 2 * cell_padding;
  }

  // Each column as wide as its widest text; the wrapping columns give way when the page is too
  // narrow, then every column alike, their texts cut short.
  std::vector<double> column_widths(const doc_table& table, const QFont& font) const {
    const std::size_t count = table.header.empty()
                                  ? (table.rows.empty() ? 0 : table.rows.front().size())
                                  : table.header.size();
    std::vector<double> widths(count, 0.0);
    std::vector<bool> wraps(count, false);
    const QFont bold = report_font(font.pointSizeF(), true);
    for (std::size_t at = 0; at < table.header.size(); ++at)
      widths[at] = text_width(bold, table.header[at]);
    for (const std::vector<doc_cell>& row : table.rows) {
      for (std::size_t at = 0; at < row.size() && at < count; ++at) {
        widths[at] = std::max(
            widths[at],
            text_width(at == 0 && table.kind == doc_table_kind::key_value ? bold : font, row[at]));
        wraps[at] = wraps[at] || row[at].wrap;
      }
    }
    if (table.kind == doc_table_kind::hours && count > 1) {
      const double cell = (width_ - widths[0]) / static_cast<double>(count - 1);
      std::fill(widths.begin() + 1, widths.end(), std::min(cell, 24.0));
    }
    double total = std::accumulate(widths.begin(), widths.end(), 0.0);
    for (std::size_t at = 0; at < count && total > width_; ++at) {
      if (!wraps[at]) continue;
      const double given = std::max(least_wrap_width, widths[at] - (total - width_));
      total -= widths[at] - given;
      widths[at] = given;
    }
    if (total > width_) {
      for (double& width : widths) width *= width_ / total;
    }
    return widths;
  }

  double row_height(const std::vector<doc_cell>& row, const std::vector<double>& widths,
                    double line) {
    double height = line;
    for (std::size_t at = 0; at < row.size() && at < widths.size(); ++at) {
      if (!row[at].wrap) continue;
      const QRectF needed = painter_.boundingRect(QRectF(0, 0, widths[at] - 2 * cell_padding, 1e6),
                                                  Qt::TextWordWrap, text_of(row[at].text));
      height = std::max(height, needed.height() + 2 * cell_padding);
    }
    return height;
  }

  void draw_row(const std::vector<doc_cell>& row, const std::vector<double>& widths, double height,
                bool ruled, bool header) {
    if (y_ + height > height_) new_page();
    double x = 0;
    for (std::size_t at = 0; at < row.size() && at < widths.size(); ++at) {
      draw_cell(row[at], x, widths[at], height, ruled, header);
      x += widths[at];
    }
    y_ += height;
  }

  void draw_cell(const doc_cell& cell, double x, double width, double height, bool ruled,
                 bool header) {
    const QRectF area(x, y_, width, height);
    if (header && ruled) painter_.fillRect(area, header_fill);
    if (cell.fill) painter_.fillRect(area, colour_of(*cell.fill));
    if (ruled) {
      painter_.setPen(QPen(rule_colour, 0.5));
      painter_.setBrush(Qt::NoBrush);
      painter_.drawRect(area);
    }
    painter_.setPen(cell.light_text ? QColor(Qt::white) : text_colour);
    const QRectF inside = area.adjusted(cell_padding, 0, -cell_padding, 0);
    QString text = text_of(cell.text);
    if (cell.wrap) {
      painter_.drawText(inside.adjusted(0, cell_padding, 0, -cell_padding),
                        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
      return;
    }
    text = QFontMetricsF(painter_.font(), &writer_)
               .elidedText(text, Qt::ElideRight, inside.width() + 0.5);
    painter_.drawText(inside, static_cast<int>(alignment_of(cell.align)), text);
  }

  QPdfWriter writer_;
  QPainter painter_;
  const report_input& input_;
  const report_figures& figures_;
  double width_ = 0;
  double height_ = 0;
  double y_ = 0;
};

}  // namespace

bool paint_report_pdf(QIODevice& device, const report_input& input, const report_figures& figures) {
  QByteArray pdf;
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  if (!pdf_pages(buffer, input, figures).paint()) return false;
  buffer.close();
  radical_fold(report_font(10.0)).apply(pdf);
  return device.write(pdf) == pdf.size();
}

QString write_report_pdf(const QString& path, const report_input& input,
                         const report_figures& figures) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && paint_report_pdf(file, input, figures) && file.commit())
    return {};
  const QString reason = file.errorString();
  file.cancelWriting();
  return QStringLiteral(
             "无法写入文件“%1”，没有生成报告。\n请检查文件夹的写入权限和磁盘空间。\n\n（%2）")
      .arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace quorvel
