#include "ui/summary_box.h"

#include "ui/window_support.h"

#include <QContextMenuEvent>
#include <QPainter>

namespace quorvel {

summary_box::summary_box(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void summary_box::set_plain_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update(contentsRect());
}

void summary_box::set_line_spacing(int line_height, int margin) {
  line_height_ = line_height;
  margin_ = margin;
  update();
}

void summary_box::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().color(QPalette::Base));
  // A new summary repaints the inside only; the frame is drawn when it is uncovered.
  if (!contentsRect().contains(event->rect())) drawFrame(&painter);
  const QRect inside = contentsRect().adjusted(margin_, margin_, -margin_, -margin_);
  painter.setClipRect(inside);
  painter.setPen(palette().color(QPalette::Text));
  const QFontMetrics metrics(font());
  const int spacing = line_height_ > 0 ? line_height_ : metrics.lineSpacing();
  int top = inside.top();
  for (const QString& line : text_.split(QLatin1Char('\n'))) {
    if (top >= inside.bottom()) break;
    painter.drawText(QPoint(inside.left(), top + metrics.ascent()), line);
    top += spacing;
  }
}

void summary_box::contextMenuEvent(QContextMenuEvent* event) {
  show_copy_menu(this, text_, event->globalPos());
}

}  // namespace quorvel
