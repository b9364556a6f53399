// Where a window shows: centred on its screen once its frame is known, or brought to the front.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace quorvel {

// Where a frame of `frame` size lies centred on `area`; one that is larger keeps its top-left
// corner (title bar and all) on the area.
QPoint centred_frame_origin(QSize frame, const QRect& area);

// Centres the window's frame on the available geometry of `screen` (the primary one when null);
// the frame is measured again once the window manager has reported it.
void centre_on_screen(QWidget* window, QScreen* screen);

// Shows an open window again in front: restored when minimised, raised and activated.
void bring_to_front(QWidget* window);

}  // namespace quorvel
