// A group box drawn with its caption on the frame's top line, so that controls placed 16 pixels
// below its top edge clear both the caption and the line. A screen reader finds a group box
// named by the caption (widgets/box_accessibility.h).
#pragma once

#include <QGroupBox>

namespace quorvel {

class caption_frame : public QGroupBox {
  Q_OBJECT
  Q_PROPERTY(QString caption READ caption WRITE set_caption)
public:
  explicit caption_frame(QWidget* parent = nullptr);
  caption_frame(const QString& caption, QWidget* parent);

  QString caption() const { return caption_; }
  // Repaints the caption's strip only: a caption that changes with every probe must not repaint
  // the controls inside the frame (QGroupBox::setTitle repaints the whole box).
  void set_caption(const QString& caption);

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  QRect caption_rect() const;
  void measure_caption();

  QString caption_;
  int caption_width_ = 0;  // measured once per caption and font, not at every paint
};

}  // namespace quorvel
