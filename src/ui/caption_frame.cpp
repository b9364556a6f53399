#include "ui/caption_frame.h"

#include <QFontMetrics>
#include <QPainter>

namespace quorvel {

namespace {
constexpr int caption_left = 8;
constexpr int caption_padding = 2;
}  // namespace

caption_frame::caption_frame(QWidget* parent) : QGroupBox(parent) {}

caption_frame::caption_frame(const QString& caption, QWidget* parent) : QGroupBox(parent) {
  set_caption(caption);
}

void caption_frame::set_caption(const QString& caption) {
  if (caption == caption_) return;
  const QRect before = caption_rect();
  caption_ = caption;
  setAccessibleName(caption);
  update(before.united(caption_rect()));
}

QRect caption_frame::caption_rect() const {
  const QFontMetrics metrics(font());
  return {caption_left, 0, metrics.horizontalAdvance(caption_) + 2 * caption_padding,
          metrics.height()};
}

void caption_frame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const int line_top = metrics.height() / 2;
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, line_top, -1, -1));
  const QRect caption = caption_rect();
  painter.fillRect(caption, palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(caption, Qt::AlignCenter, caption_);
}

}  // namespace quorvel
