// Controls that paint every pixel of their rectangle.
#pragma once

#include <QWidget>

namespace quorvel {

// The control's own repaints (a new figure, a moved slider) then leave the window and the frame
// beneath it alone.
inline void paint_opaque(QWidget* control) { control->setAttribute(Qt::WA_OpaquePaintEvent); }

}  // namespace quorvel
