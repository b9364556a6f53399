// What a screen reader finds in the boxes the program draws itself: the caption frame reads as a
// group box with its caption as name, the counter and summary boxes as read-only edit boxes with
// their text. Nothing is done at a change of text unless an accessibility client is active.
#pragma once

#include <QString>

class QWidget;

namespace quorvel {

// Installs, once, the factory of the boxes' accessible interfaces; each box calls it when made.
void install_box_accessibility();

// Tells an active accessibility client that `box`'s text went from `before` to `after`.
void announce_text_change(QWidget* box, const QString& before, const QString& after);

// Tells an active accessibility client that `box`'s name changed.
void announce_name_change(QWidget* box);

}  // namespace quorvel
