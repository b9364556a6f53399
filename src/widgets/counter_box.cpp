#include "widgets/counter_box.h"

#include "widgets/box_accessibility.h"
#include "widgets/copy_menu.h"
#include "widgets/paint_opaque.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <utility>

namespace quorvel {

namespace {

// The text's room inside the panel, as a line edit leaves it.
constexpr int text_side_margin = 2;

}  // namespace

counter_box::counter_box(QWidget* parent) : QWidget(parent) {
  paint_opaque(this);
  install_box_accessibility();
}

void counter_box::set_text(const QString& text) {
  if (text == text_) return;
  const QString before = std::exchange(text_, text);
  text_width_ = unmeasured;
  update();
  announce_text_change(this, before, text_);
}

// Measured when painted: a hidden window's figures change without being laid out.
// One pixel more than the text, as a line edit leaves room for its cursor.
int counter_box::text_width() {
  if (text_width_ == unmeasured) text_width_ = QFontMetrics(font()).horizontalAdvance(text_) + 1;
  return text_width_;
}

const QPixmap& counter_box::panel() {
  if (!panel_.isNull()) return panel_;
  const qreal ratio = devicePixelRatioF();
  panel_ = QPixmap(size() * ratio);
  panel_.setDevicePixelRatio(ratio);
  // Its rounded corners blend into the background of the window, which an opaque box hides.
  panel_.fill(palette().color(QPalette::Window));
  QPainter painter(&panel_);
  QStyleOptionFrame option;
  option.initFrom(this);
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  option.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
  room_ = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  return panel_;
}

void counter_box::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, panel());
  const QRect room = room_.adjusted(text_side_margin, 0, -text_side_margin, 0);
  painter.setClipRect(room_);
  painter.setPen(palette().color(QPalette::Text));
  const QFontMetrics metrics(font());
  // A figure too wide for the box shows its end, as a line edit's cursor would keep it.
  const int width = text_width();
  const int left =
      width <= room.width() ? room.left() + (room.width() - width) / 2 : room.right() + 1 - width;
  const int top = room_.top() + (room_.height() - metrics.height() + 1) / 2;
  painter.drawText(QPoint(left, top + metrics.ascent()), text_);
}

void counter_box::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
      text_width_ = unmeasured;
      panel_ = QPixmap();
      break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
      panel_ = QPixmap();
      break;
    default:
      break;
  }
  QWidget::changeEvent(event);
}

void counter_box::resizeEvent(QResizeEvent* event) {
  panel_ = QPixmap();
  QWidget::resizeEvent(event);
}

void counter_box::contextMenuEvent(QContextMenuEvent* event) {
  show_copy_menu(this, text_, event->globalPos());
}

}  // namespace quorvel
