// A read-only view of a probe log that draws only the visible lines, so that a log of days stays
// cheap: vertical scroll bar, follows the end while the user is there, selection and copy.
#pragma once

#include "monitor/log_store.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QClipboard>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QTimer>

#include <cstddef>
#include <string_view>

namespace quorvel {

class log_view : public QAbstractScrollArea {
  Q_OBJECT
  // The whole log with "\n" between lines.
  Q_PROPERTY(QString plainText READ plain_text)

public:
  explicit log_view(QWidget* parent = nullptr);

  // Shows a log kept elsewhere (a run's), instead of the view's own; `log` must outlive the view
  // or the next show_log(). Its owner tells the view when it grew or was emptied.
  void show_log(const probe_log& log);
  void log_grown();
  void log_reset();

  // The view's own log: appends UTF-8 text after the last character; "\r\n" starts a new line.
  void append(std::string_view text);
  // Shows the probes of `channel` in `records` from now on, and empties the view.
  void attach_records(const probe_record_list& records, std::size_t channel);
  // The channel's next probe of the records, which must hold it, as a new line.
  void append_probe();
  void clear();

  QString plain_text() const;
  const probe_log& store() const { return *shown_; }

  bool has_selection() const;
  QString selected_text() const;
  void select_all();
  void copy() const;
  // The actions of the log's owner, shown after the log's own items in its context menu, in this
  // order. The view does not take ownership.
  void set_context_actions(const QList<QAction*>& actions);
  // The first line drawn at the top of the view.
  std::size_t first_visible_line() const;
  bool is_at_end() const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  // A place between two characters: a line and a UTF-16 offset within it.
  struct text_position {
    std::size_t line = 0;
    int column = 0;
    auto operator<=>(const text_position&) const = default;
  };

  QString line_text(std::size_t index) const;
  int line_height() const;
  int full_lines_in_view() const;
  void update_scroll_range(bool keep_at_end);
  void show_growth(bool was_at_end);
  void update_lines_from(std::size_t line);
  void lay_out(QTextLayout& layout) const;
  text_position position_at(QPoint point) const;
  text_position selection_begin() const;
  text_position selection_end() const;
  QList<QTextLayout::FormatRange> selection_within(std::size_t line, qsizetype length) const;
  void drag_selection_to(QPoint point);
  void scroll_while_dragging();
  void note_lines_drawn();
  void copy_to(QClipboard::Mode mode) const;

  probe_log store_;
  const probe_log* shown_ = &store_;
  std::size_t lines_drawn_ = 0;           // the line count the view last showed
  std::size_t last_line_size_drawn_ = 0;  // and the length of its last line then
  mutable int line_height_ = 0;           // 0: not measured since the font changed
  QList<QPointer<QAction>> context_actions_;
  text_position anchor_;
  text_position cursor_;
  bool selecting_ = false;
  QPoint last_drag_point_;
  QTimer drag_scroll_timer_;
};

}  // namespace quorvel
