#include "widgets/summary_box.h"

#include "widgets/box_accessibility.h"
#include "widgets/copy_menu.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace quorvel {

summary_box::summary_box(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setAttribute(Qt::WA_OpaquePaintEvent);
  install_box_accessibility();
}

void summary_box::set_plain_text(const QString& text) {
  if (text == text_) return;
  QStringList lines = text.split(QLatin1Char('\n'));
  // The first and the last line that differ; lines beyond either list count as empty.
  const qsizetype longer = std::max(lines.size(), lines_.size());
  const auto line_of = [](const QStringList& list, qsizetype index) {
    return index < list.size() ? list.at(index) : QString();
  };
  qsizetype first = 0;
  while (first < longer && line_of(lines, first) == line_of(lines_, first)) ++first;
  qsizetype last = longer - 1;
  while (last > first && line_of(lines, last) == line_of(lines_, last)) --last;
  const QString before = std::exchange(text_, text);
  lines_ = std::move(lines);
  announce_text_change(this, before, text_);
  // A hidden box (the window in the tray) is painted whole when shown.
  if (first < longer && isVisible()) update(geometry_of_lines().rows(first, last - first + 1));
}

void summary_box::set_line_spacing(int line_height, int margin) {
  line_height_ = line_height;
  margin_ = margin;
  geometry_.reset();
  update();
}

const summary_box::line_geometry& summary_box::geometry_of_lines() {
  if (geometry_) return *geometry_;
  const QFontMetrics metrics = fontMetrics();
  const int spacing = line_height_ > 0 ? line_height_ : metrics.lineSpacing();
  geometry_ = line_geometry{contentsRect().adjusted(margin_, margin_, -margin_, -margin_), spacing,
                            std::max(spacing, metrics.height()), metrics.ascent()};
  return *geometry_;
}

// From the top of the first of `count` lines to the foot of the last one's letters, within the
// room; empty when the first line starts below it.
QRect summary_box::line_geometry::rows(qsizetype first, qsizetype count) const {
  const qsizetype top = room.top() + first * spacing;
  if (top >= room.bottom()) return {};
  const qsizetype bottom = top + (count - 1) * spacing + height;
  return QRect(
      QPoint(room.left(), static_cast<int>(top)),
      QPoint(room.right(), static_cast<int>(std::min<qsizetype>(bottom - 1, room.bottom()))));
}

void summary_box::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().color(QPalette::Base));
  // A new summary repaints the inside only; the frame is drawn when it is uncovered.
  if (!contentsRect().contains(event->rect())) drawFrame(&painter);
  const line_geometry& lines = geometry_of_lines();
  painter.setClipRect(lines.room & event->rect());
  painter.setPen(palette().color(QPalette::Text));
  for (qsizetype line = 0; line < lines_.size(); ++line) {
    const QRect row = lines.rows(line, 1);
    if (row.isEmpty()) break;
    if (row.intersects(event->rect()))
      painter.drawText(QPoint(lines.room.left(), row.top() + lines.ascent), lines_.at(line));
  }
}

void summary_box::changeEvent(QEvent* event) {
  // The room follows the frame and margins, the letters the font.
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
      geometry_.reset();
      break;
    default:
      break;
  }
  QFrame::changeEvent(event);
}

void summary_box::resizeEvent(QResizeEvent* event) {
  geometry_.reset();
  QFrame::resizeEvent(event);
}

void summary_box::contextMenuEvent(QContextMenuEvent* event) {
  show_copy_menu(this, text_, event->globalPos());
}

}  // namespace quorvel
