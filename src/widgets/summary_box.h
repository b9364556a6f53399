// A read-only box of a few lines of plain text drawn directly, for a summary that changes with
// every probe: an update repaints only the lines that changed, where a text editor would rebuild
// a document (with its undo history and cursor) each second. A screen reader finds a read-only,
// multi-line edit box with the summary as its text (widgets/box_accessibility.h).
#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

class summary_box : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString plainText READ plain_text)

public:
  explicit summary_box(QWidget* parent = nullptr);

  QString plain_text() const { return text_; }
  // "\n" between lines; repaints only when the text differs.
  void set_plain_text(const QString& text);
  // Lines are `line_height` apart, the first `margin` pixels inside the frame.
  void set_line_spacing(int line_height, int margin);

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  struct line_geometry {
    QRect room;       // inside the frame and the margin
    int spacing = 0;  // from one line's top to the next one's
    int height = 0;   // of a line's letters, or the spacing if more
    int ascent = 0;
    QRect rows(qsizetype first, qsizetype count) const;
  };
  // Measured once per font, size and spacing, not at each new summary.
  const line_geometry& geometry_of_lines();

  QString text_;
  QStringList lines_;
  int line_height_ = 0;  // 0: the font's own
  int margin_ = 0;
  std::optional<line_geometry> geometry_;
};

}  // namespace quorvel
