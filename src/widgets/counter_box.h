// A read-only, one-line figure in a line edit's sunken panel, text centred: a counter that
// changes with every probe. It draws its text directly over a panel drawn once per size and look,
// where a line edit would lay out its text, track a cursor and ask the style for its panel at
// each new figure. A screen reader finds a read-only edit box with the figure as its text
// (widgets/box_accessibility.h).
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace quorvel {

class counter_box : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE set_text)

public:
  explicit counter_box(QWidget* parent = nullptr);

  QString text() const { return text_; }
  // Repaints only when the text differs.
  void set_text(const QString& text);

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  const QPixmap& panel();
  int text_width();

  static constexpr int unmeasured = -1;
  QString text_;
  int text_width_ = unmeasured;  // measured once per figure
  QPixmap panel_;                // null: to be drawn again, with the text's room
  QRect room_;
};

}  // namespace quorvel
