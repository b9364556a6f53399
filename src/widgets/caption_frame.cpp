#include "widgets/caption_frame.h"

#include "widgets/box_accessibility.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace quorvel {

namespace {
constexpr int caption_left = 8;
constexpr int caption_padding = 2;
}  // namespace

caption_frame::caption_frame(QWidget* parent) : QGroupBox(parent) { install_box_accessibility(); }

caption_frame::caption_frame(const QString& caption, QWidget* parent) : caption_frame(parent) {
  set_caption(caption);
}

void caption_frame::set_caption(const QString& caption) {
  if (caption == caption_) return;
  const QRect before = caption_rect();
  caption_ = caption;
  measure_caption();
  announce_name_change(this);
  update(before.united(caption_rect()));
}

void caption_frame::measure_caption() {
  caption_width_ = QFontMetrics(font()).horizontalAdvance(caption_);
}

QRect caption_frame::caption_rect() const {
  return {caption_left, 0, caption_width_ + 2 * caption_padding, fontMetrics().height()};
}

void caption_frame::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) measure_caption();
  QGroupBox::changeEvent(event);
}

void caption_frame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int line_top = fontMetrics().height() / 2;
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, line_top, -1, -1));
  const QRect caption = caption_rect();
  painter.fillRect(caption, palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(caption, Qt::AlignCenter, caption_);
}

}  // namespace quorvel
