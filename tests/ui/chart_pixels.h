// Reading a chart window's picture: where a pane lies, where a time falls in it, and which of its
// pixels show the grey band of a stretch not monitored.
#pragma once

#include "monitor/column_extremes.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace quorvel::testing {

inline constexpr QRgb band_grey = qRgb(0xd8, 0xd8, 0xd8);
inline constexpr QRgb pane_frame_grey = qRgb(0x90, 0x90, 0x90);

inline bool pixel_is(const QImage& image, int x, int y, QRgb colour) {
  return (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
}

// The inside of the upper (0) or lower (1) pane, within its frame, found from the frame's pixels
// on the row through the middle of the pane.
inline QRect pane_inside(const QImage& image, int pane) {
  const int row = image.height() * (1 + 2 * pane) / 4;
  int left = -1;
  int right = -1;
  for (int x = 0; x < image.width(); ++x) {
    if (!pixel_is(image, x, row, pane_frame_grey)) continue;
    if (left < 0) left = x;
    right = x;
  }
  if (left < 0) return {};
  int top = row;
  int bottom = row;
  while (top > 0 && pixel_is(image, left, top - 1, pane_frame_grey)) --top;
  while (bottom + 1 < image.height() && pixel_is(image, left, bottom + 1, pane_frame_grey))
    ++bottom;
  return QRect(QPoint(left + 1, top + 1), QPoint(right - 1, bottom - 1));
}

// The pixel column of `utc` in a pane showing `span`, the frame's left column being its start.
inline double x_of_time(const QRect& inside, const time_span& span, double utc) {
  return inside.left() - 1 + (utc - span.begin) / (span.end - span.begin) * (inside.width() + 2);
}

// The band's grey pixels of `area`, and how many pixels it has.
struct grey_count {
  int grey = 0;
  int all = 0;
};

inline grey_count band_pixels(const QImage& image, const QRect& area) {
  grey_count count;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      ++count.all;
      count.grey += pixel_is(image, x, y, band_grey);
    }
  }
  return count;
}

// The columns of `inside` from `from_utc` to `to_utc`, a pixel in from either end so that the
// rounding of the edges does not matter.
inline QRect columns_between(const QRect& inside, const time_span& span, double from_utc,
                             double to_utc) {
  const int left = std::max(inside.left(), int(std::ceil(x_of_time(inside, span, from_utc))) + 1);
  const int right = std::min(inside.right(), int(std::floor(x_of_time(inside, span, to_utc))) - 1);
  return QRect(QPoint(left, inside.top()), QPoint(right, inside.bottom()));
}

// The band's pixels in the columns of pane `pane` from `from_utc` to `to_utc`.
inline grey_count band_pixels_between(const QImage& image, int pane, const time_span& span,
                                      double from_utc, double to_utc) {
  const QRect inside = pane_inside(image, pane);
  if (inside.isEmpty()) return {};
  const QRect columns = columns_between(inside, span, from_utc, to_utc);
  return columns.isEmpty() ? grey_count{} : band_pixels(image, columns);
}

}  // namespace quorvel::testing
