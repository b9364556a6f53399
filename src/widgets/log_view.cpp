#include "widgets/log_view.h"

#include "widgets/paint_opaque.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

namespace quorvel {

namespace {

const QColor text_colour(0, 255, 255);
const QColor background_colour(96, 96, 96);
constexpr int left_margin = 4;
constexpr int top_margin = 2;
// How often a selection drag beyond the view's edge scrolls one more line.
constexpr int drag_scroll_interval_ms = 50;

int clamped_to_int(std::size_t value) {
  return static_cast<int>(std::min<std::size_t>(value, INT_MAX));
}

// A new line changes the bar's range, and a bar repaints for every change by default, though in
// a long log its slider moves by a pixel only every few lines: it repaints when what it shows
// changes (the slider, or an arrow that greys at either end), judged once the view has set both
// the range and the value.
// At rest (no pointer over it, no drag) it draws what the style would, in layers: the groove, kept
// as an image until the bar's size or look changes, then the slider and the arrows. Hovered or
// pressed, the style draws it whole.
class steady_scroll_bar : public QScrollBar {
public:
  // Opaque: the bar fills its own background, so that a repaint of it leaves the log's frame and
  // the window beneath unpainted (its container, which it fills, is marked opaque as well).
  steady_scroll_bar(Qt::Orientation orientation, QWidget* parent)
      : QScrollBar(orientation, parent) {
    paint_opaque(this);
  }

  void hold() { held_ = true; }
  void release() {
    held_ = false;
    show_changes();
  }

protected:
  void sliderChange(SliderChange change) override {
    const bool moves = change == SliderRangeChange || change == SliderValueChange;
    if (!moves) return QScrollBar::sliderChange(change);
    if (!held_) show_changes();
  }
  void paintEvent(QPaintEvent* event) override {
    painted_ = look();
    if (underMouse() || isSliderDown()) {
      QPainter(this).fillRect(event->rect(), palette().color(backgroundRole()));
      return QScrollBar::paintEvent(event);
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    QPainter painter(this);
    painter.drawPixmap(0, 0, groove(option));
    // The arrows last: the style draws them over the slider's ends.
    for (const QStyle::SubControl part :
         {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
      const QRect area = part_area(option, part);
      if (event->region().intersects(area)) draw_part(painter, option, part, area);
    }
  }

private:
  struct bar_look {
    QRect slider;
    bool at_minimum = false;
    bool at_maximum = false;
    bool operator==(const bar_look&) const = default;
  };
  // A slider that only moved repaints where it was and where it is; an arrow that greys or
  // lights up repaints the whole bar.
  void show_changes() {
    const bar_look now = look();
    if (!painted_ || now.at_minimum != painted_->at_minimum ||
        now.at_maximum != painted_->at_maximum) {
      update();
    } else if (now != *painted_) {
      update(QRegion(grown(painted_->slider)) + grown(now.slider));
    }
  }
  QRect grown(const QRect& part) const {
    return part.adjusted(-part_overdraw, -part_overdraw, part_overdraw, part_overdraw)
        .intersected(rect());
  }
  QRect part_area(const QStyleOptionSlider& option, QStyle::SubControl part) const {
    return grown(style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this));
  }

  bar_look look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
  }

  // What the groove's drawing depends on.
  struct groove_key {
    QSize size;
    qreal pixel_ratio = 0;
    qint64 palette = 0;
    QStyle::State state;
    const QStyle* style = nullptr;
    bool operator==(const groove_key&) const = default;
  };

  const QPixmap& groove(const QStyleOptionSlider& option) {
    const groove_key key{size(), devicePixelRatioF(), palette().cacheKey(), option.state, style()};
    if (key == groove_key_ && !groove_.isNull()) return groove_;
    groove_key_ = key;
    groove_ = QPixmap(size() * key.pixel_ratio);
    groove_.setDevicePixelRatio(key.pixel_ratio);
    groove_.fill(palette().color(backgroundRole()));
    QPainter painter(&groove_);
    QStyleOptionSlider groove_only = option;
    groove_only.subControls &=
        ~(QStyle::SC_ScrollBarSlider | QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &groove_only, &painter, this);
    return groove_;
  }

  // The raster engine hands every fill of 96 rows or more to Qt's thread pool and waits for it,
  // and the style's drawing of a part can reach the bar's whole length (a long slider, an arrow's
  // outline): repainted at every new line, that woke two pool threads and this one each time.
  // Each part is drawn clipped to its own place (`area`), in bands of fewer rows, on this thread.
  void draw_part(QPainter& painter, const QStyleOptionSlider& option, QStyle::SubControl part,
                 const QRect& area) const {
    constexpr int band_rows = 64;
    QStyleOptionSlider only_part = option;
    only_part.subControls = part;
    for (int top = area.top(); top <= area.bottom(); top += band_rows) {
      painter.save();
      painter.setClipRect(
          QRect(area.left(), top, area.width(), std::min(band_rows, area.bottom() + 1 - top)),
          Qt::IntersectClip);
      style()->drawComplexControl(QStyle::CC_ScrollBar, &only_part, &painter, this);
      painter.restore();
    }
  }

  static constexpr int part_overdraw = 4;  // the style draws a part's edge just outside its rect
  bool held_ = false;
  std::optional<bar_look> painted_;
  groove_key groove_key_;
  QPixmap groove_;
};

}  // namespace

log_view::log_view(QWidget* parent) : QAbstractScrollArea(parent) {
  QPalette colours = palette();
  colours.setColor(QPalette::Base, background_colour);
  colours.setColor(QPalette::Text, text_colour);
  setPalette(colours);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBar(new steady_scroll_bar(Qt::Vertical, this));
  paint_opaque(verticalScrollBar()->parentWidget());
  verticalScrollBar()->setSingleStep(1);
  drag_scroll_timer_.setInterval(drag_scroll_interval_ms);
  connect(&drag_scroll_timer_, &QTimer::timeout, this, &log_view::scroll_while_dragging);
  update_scroll_range(true);
}

void log_view::append(std::string_view text) {
  const bool was_at_end = is_at_end();
  store_.append(text);
  show_growth(was_at_end);
}

void log_view::attach_records(const probe_record_list& records, std::size_t channel) {
  store_.attach(records, channel);
  clear();
}

void log_view::append_probe() {
  const bool was_at_end = is_at_end();
  store_.append_probe();
  show_growth(was_at_end);
}

void log_view::show_log(const probe_log& log) {
  shown_ = &log;
  log_reset();
}

void log_view::log_grown() { show_growth(is_at_end()); }

void log_view::log_reset() {
  anchor_ = cursor_ = {};
  selecting_ = false;
  drag_scroll_timer_.stop();
  update_scroll_range(true);
  note_lines_drawn();
  viewport()->update();
}

void log_view::note_lines_drawn() {
  lines_drawn_ = shown_->line_count();
  last_line_size_drawn_ = lines_drawn_ > 0 ? shown_->line(lines_drawn_ - 1).size() : 0;
}

// Only what changed is drawn again: the view scrolls the lines it shows already (see
// scrollContentsBy), and the new lines are painted, with the last line it showed if a text was
// added to it.
void log_view::show_growth(bool was_at_end) {
  const std::size_t drawn = lines_drawn_;
  const bool last_line_grew = drawn > 0 && shown_->line(drawn - 1).size() != last_line_size_drawn_;
  note_lines_drawn();
  // A hidden view (the window in the tray) catches up when it is shown; meanwhile a line costs
  // no scroll range and no repaint.
  if (!isVisible()) return;
  update_scroll_range(was_at_end);
  update_lines_from(last_line_grew ? drawn - 1 : drawn);
}

void log_view::update_lines_from(std::size_t line) {
  const std::size_t first = first_visible_line();
  const std::size_t from = std::max(line, first);
  const std::size_t rows = std::min<std::size_t>(from - first, INT_MAX / line_height());
  const int top = top_margin + static_cast<int>(rows) * line_height();
  if (top >= viewport()->height()) return;
  // Down to the last line only: the blank below it is already blank, and what is repainted is
  // also what is sent to the display.
  const std::size_t changed = shown_->line_count() > from ? shown_->line_count() - from : 1;
  const int height = static_cast<int>(
      std::min<std::size_t>(changed, static_cast<std::size_t>(viewport()->height())) *
      static_cast<std::size_t>(line_height()));
  viewport()->update(0, top, viewport()->width(), std::min(height, viewport()->height() - top));
}

void log_view::scrollContentsBy(int, int dy) {
  const long long pixels = static_cast<long long>(dy) * line_height();
  if (dy == 0) return;
  if (std::abs(pixels) >= viewport()->height()) {
    viewport()->update();
    return;
  }
  viewport()->scroll(0, static_cast<int>(pixels));
  // The top margin shows no line: clear what the scroll moved into it.
  viewport()->update(0, 0, viewport()->width(), top_margin);
}

void log_view::clear() {
  store_.clear();
  log_reset();
}

QString log_view::plain_text() const { return QString::fromStdString(shown_->plain_text()); }

bool log_view::has_selection() const { return anchor_ != cursor_; }

QString log_view::selected_text() const {
  if (!has_selection()) return {};
  const text_position begin = selection_begin();
  const text_position end = selection_end();
  if (begin.line == end.line)
    return line_text(begin.line).mid(begin.column, end.column - begin.column);
  QStringList parts;
  parts << line_text(begin.line).mid(begin.column);
  for (std::size_t line = begin.line + 1; line < end.line; ++line) parts << line_text(line);
  parts << line_text(end.line).left(end.column);
  return parts.join('\n');
}

void log_view::select_all() {
  if (shown_->line_count() == 0) return;
  const std::size_t last = shown_->line_count() - 1;
  anchor_ = {};
  cursor_ = {last, clamped_to_int(static_cast<std::size_t>(line_text(last).size()))};
  viewport()->update();
}

void log_view::copy() const { copy_to(QClipboard::Clipboard); }

std::size_t log_view::first_visible_line() const {
  return static_cast<std::size_t>(verticalScrollBar()->value());
}

bool log_view::is_at_end() const {
  return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

void log_view::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(event->rect(), background_colour);
  painter.setFont(font());
  painter.setPen(text_colour);
  const int height = line_height();
  int y = top_margin;
  for (std::size_t line = first_visible_line();
       line < shown_->line_count() && y < viewport()->height(); ++line, y += height) {
    // The region, not its bounds: a scroll repaints a strip at each edge, not the lines between.
    if (!event->region().intersects(QRect(0, y, viewport()->width(), height))) continue;
    QTextLayout layout(line_text(line), font());
    lay_out(layout);
    const QList<QTextLayout::FormatRange> selections = selection_within(line, layout.text().size());
    layout.draw(&painter, QPointF(left_margin, y), selections);
  }
}

QList<QTextLayout::FormatRange> log_view::selection_within(std::size_t line,
                                                           qsizetype length) const {
  const text_position begin = selection_begin();
  const text_position end = selection_end();
  if (!has_selection() || line < begin.line || line > end.line) return {};
  QTextLayout::FormatRange range;
  range.start = line == begin.line ? begin.column : 0;
  range.length =
      (line == end.line ? end.column : clamped_to_int(static_cast<std::size_t>(length))) -
      range.start;
  range.format.setBackground(palette().color(QPalette::Highlight));
  range.format.setForeground(palette().color(QPalette::HighlightedText));
  return {range};
}

void log_view::resizeEvent(QResizeEvent* event) {
  // The scroll range still describes the old size here, so this tells where the user was.
  update_scroll_range(is_at_end());
  QAbstractScrollArea::resizeEvent(event);
}

void log_view::showEvent(QShowEvent* event) {
  // The range was left as it was when hidden, so this tells where the user was.
  update_scroll_range(is_at_end());
  QAbstractScrollArea::showEvent(event);
}

void log_view::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    line_height_ = 0;
    update_scroll_range(is_at_end());
  }
  QAbstractScrollArea::changeEvent(event);
}

void log_view::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  cursor_ = position_at(event->position().toPoint());
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
  selecting_ = true;
  viewport()->update();
}

void log_view::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_ || !(event->buttons() & Qt::LeftButton))
    return QAbstractScrollArea::mouseMoveEvent(event);
  drag_selection_to(event->position().toPoint());
  const bool outside = last_drag_point_.y() < 0 || last_drag_point_.y() >= viewport()->height();
  if (outside && !drag_scroll_timer_.isActive()) drag_scroll_timer_.start();
  if (!outside) drag_scroll_timer_.stop();
}

void log_view::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !selecting_)
    return QAbstractScrollArea::mouseReleaseEvent(event);
  selecting_ = false;
  drag_scroll_timer_.stop();
  if (QGuiApplication::clipboard()->supportsSelection()) copy_to(QClipboard::Selection);
}

void log_view::keyPressEvent(QKeyEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  if (event->matches(QKeySequence::Copy)) {
    copy();
  } else if (event->matches(QKeySequence::SelectAll)) {
    select_all();
  } else if (event->key() == Qt::Key_Home || event->matches(QKeySequence::MoveToStartOfDocument)) {
    bar->setValue(bar->minimum());
  } else if (event->key() == Qt::Key_End || event->matches(QKeySequence::MoveToEndOfDocument)) {
    bar->setValue(bar->maximum());
  } else {
    QAbstractScrollArea::keyPressEvent(event);
  }
}

void log_view::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy_action = menu.addAction("复制", this, &log_view::copy);
  copy_action->setEnabled(has_selection());
  menu.addAction("全选", this, &log_view::select_all)->setEnabled(shown_->line_count() > 0);
  bool separated = false;
  for (const QPointer<QAction>& action : context_actions_) {
    if (!action) continue;
    if (!separated) menu.addSeparator();
    separated = true;
    menu.addAction(action);
  }
  menu.exec(event->globalPos());
}

void log_view::set_context_actions(const QList<QAction*>& actions) {
  context_actions_.clear();
  for (QAction* action : actions) context_actions_.append(action);
}

QString log_view::line_text(std::size_t index) const {
  return QString::fromStdString(shown_->line(index));
}

// Asked for several times at every new line: measured once per font.
int log_view::line_height() const {
  if (line_height_ == 0) line_height_ = std::max(1, fontMetrics().lineSpacing());
  return line_height_;
}

int log_view::full_lines_in_view() const {
  return std::max(1, (viewport()->height() - top_margin) / line_height());
}

void log_view::update_scroll_range(bool keep_at_end) {
  auto* bar = static_cast<steady_scroll_bar*>(verticalScrollBar());
  const int visible = full_lines_in_view();
  const int count = clamped_to_int(shown_->line_count());
  bar->hold();
  bar->setRange(0, std::max(0, count - visible));
  bar->setPageStep(visible);
  if (keep_at_end) bar->setValue(bar->maximum());
  bar->release();
}

void log_view::lay_out(QTextLayout& layout) const {
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
}

log_view::text_position log_view::position_at(QPoint point) const {
  const std::size_t count = shown_->line_count();
  if (count == 0) return {};
  const int row_offset = point.y() - top_margin;
  const int row =
      row_offset >= 0 ? row_offset / line_height() : -1 - (-row_offset - 1) / line_height();
  const long long line = static_cast<long long>(first_visible_line()) + row;
  if (line < 0) return {};
  if (static_cast<std::size_t>(line) >= count) {
    return {count - 1, clamped_to_int(static_cast<std::size_t>(line_text(count - 1).size()))};
  }
  QTextLayout layout(line_text(static_cast<std::size_t>(line)), font());
  lay_out(layout);
  return {static_cast<std::size_t>(line), layout.lineAt(0).xToCursor(point.x() - left_margin)};
}

log_view::text_position log_view::selection_begin() const { return std::min(anchor_, cursor_); }

log_view::text_position log_view::selection_end() const { return std::max(anchor_, cursor_); }

void log_view::drag_selection_to(QPoint point) {
  last_drag_point_ = point;
  cursor_ = position_at(point);
  viewport()->update();
}

void log_view::scroll_while_dragging() {
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->value() + (last_drag_point_.y() < 0 ? -1 : 1));
  drag_selection_to(last_drag_point_);
}

void log_view::copy_to(QClipboard::Mode mode) const {
  if (has_selection()) QGuiApplication::clipboard()->setText(selected_text(), mode);
}

}  // namespace quorvel
