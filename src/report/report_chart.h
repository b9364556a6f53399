// The report's latency chart as a list of shapes, drawn in order: both panes over one time axis
// (gateway above, external below), the round trips from the chart's column reduction, lost probes
// as red marks, the high-ping threshold dashed, the stretches without monitoring in grey. The HTML
// writes the shapes as SVG, the PDF paints them, so both show the same chart.
#pragma once

#include "report/report_figures.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quorvel {

struct chart_colour {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const chart_colour&) const = default;
};

// The colours of the report's chart; the program's chart windows draw in them too. Red is kept for
// the lost probes.
inline constexpr std::array<chart_colour, probe_channel_count> channel_colours{
    chart_colour{0x20, 0x60, 0xc0}, chart_colour{0x00, 0x80, 0x60}};
inline constexpr chart_colour loss_colour{0xff, 0x00, 0x00};
inline constexpr chart_colour threshold_colour{0xc0, 0x80, 0x00};
inline constexpr chart_colour grid_colour{0xe0, 0xe0, 0xe0};
inline constexpr chart_colour frame_colour{0x90, 0x90, 0x90};
// The grey of the stretches without monitoring.
inline constexpr chart_colour unmonitored_colour{0xd8, 0xd8, 0xd8};

struct chart_rect {
  double x = 0, y = 0, width = 0, height = 0;
  chart_colour colour;
  bool filled = true;  // else only its outline
};

struct chart_segment {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct chart_lines {
  std::vector<chart_segment> segments;
  chart_colour colour;
  bool dashed = false;
};

enum class chart_text_anchor : std::uint8_t { start, middle, end };

struct chart_text {
  double x = 0, y = 0;  // the baseline's point at the anchor
  std::string text;     // UTF-8, the program's own words and numbers only
  chart_colour colour;
  chart_text_anchor anchor = chart_text_anchor::start;
};

using chart_shape = std::variant<chart_rect, chart_lines, chart_text>;

struct chart_drawing {
  double width = 0, height = 0;
  double font_size = 11;
  std::vector<chart_shape> shapes;  // in drawing order
};

// The chart of the input's span across `columns` columns of one unit each.
chart_drawing report_chart(const report_input& input, const report_figures& figures,
                           int columns = 960);

}  // namespace quorvel
