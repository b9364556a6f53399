#include "report/report_chart.h"

#include "monitor/channels.h"
#include "monitor/chart_scale.h"
#include "monitor/column_extremes.h"
#include "monitor/time_axis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quorvel {

namespace {

constexpr chart_colour text_colour{0x30, 0x30, 0x30};
constexpr chart_colour white{0xff, 0xff, 0xff};

constexpr double axis_left = 56;
constexpr double axis_right = 14;
constexpr double top_margin = 8;
constexpr double pane_height = 150;
constexpr double pane_gap = 20;
constexpr double axis_bottom = 24;

std::string ms_label(double ms, double step) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*fms", step < 1.0 ? 1 : 0, ms);
  return text;
}

void merge_column(column_extreme& into, const column_extreme& from) {
  if (from.answered) {
    if (!into.answered) {
      into.min_ms = from.min_ms;
      into.max_ms = from.max_ms;
      into.first_ms = from.first_ms;
    }
    into.min_ms = std::min(into.min_ms, from.min_ms);
    into.max_ms = std::max(into.max_ms, from.max_ms);
    into.last_ms = from.last_ms;
    into.answered = true;
  }
  into.lost = into.lost || from.lost;
}

class chart_builder {
public:
  chart_builder(const report_input& input, const report_figures& figures, int columns)
      : input_(input),
        figures_(figures),
        columns_(std::max(1, columns)),
        begin_(static_cast<double>(input.from.utc_seconds)),
        end_(static_cast<double>(std::max(input.to.utc_seconds, input.from.utc_seconds + 1))) {}

  chart_drawing build() {
    reduce();
    drawing_.width = axis_left + columns_ + axis_right;
    drawing_.height = top_margin + 2 * pane_height + pane_gap + axis_bottom;
    const std::int64_t step = time_step_for(end_ - begin_, columns_);
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel) pane(channel, step);
    time_labels(step);
    return std::move(drawing_);
  }

private:
  double x_of(double utc) const { return axis_left + (utc - begin_) / (end_ - begin_) * columns_; }
  double time_of_column(double index) const { return begin_ + index * (end_ - begin_) / columns_; }
  double pane_top(std::size_t channel) const {
    return top_margin + static_cast<double>(channel) * (pane_height + pane_gap);
  }
  std::size_t column_count() const { return static_cast<std::size_t>(columns_); }

  void reduce() {
    const time_span span{begin_, end_};
    for (auto& columns : columns_of_) columns.assign(column_count(), {});
    for (auto& thresholds : thresholds_) thresholds.assign(column_count(), std::nullopt);
    for (const report_run& run : input_.runs) {
      const channel_columns reduced = reduce_columns(run.probes, span, columns_);
      for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
        for (std::size_t index = 0; index < reduced[channel].size(); ++index)
          merge_column(columns_of_[channel][index], reduced[channel][index]);
      }
      mark_thresholds(run);
    }
    unmonitored_.assign(column_count(), false);
    for (const unmonitored_stretch& stretch : figures_.unmonitored) {
      for (std::size_t index = 0; index < column_count(); ++index) {
        const double middle = time_of_column(static_cast<double>(index) + 0.5);
        if (middle >= static_cast<double>(stretch.start.utc_seconds) &&
            middle < static_cast<double>(stretch.end.utc_seconds))
          unmonitored_[index] = true;
      }
    }
  }

  // The threshold in force at each column's start, where a run covers it.
  void mark_thresholds(const report_run& run) {
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
      threshold_in_force in_force(run.option_changes, channel);
      for (std::size_t index = 0; index < column_count(); ++index) {
        const double time = time_of_column(static_cast<double>(index));
        if (time < static_cast<double>(run.start.utc_seconds) ||
            time >= static_cast<double>(run.end.utc_seconds))
          continue;
        // The changes fall on whole seconds: one at or before the time is one at or before its
        // whole second.
        thresholds_[channel][index] = in_force.at(static_cast<std::int64_t>(std::floor(time)));
      }
    }
  }

  void pane(std::size_t channel, std::int64_t step) {
    double highest = 0.0;
    for (const column_extreme& column : columns_of_[channel]) {
      if (column.answered) highest = std::max(highest, static_cast<double>(column.max_ms));
    }
    for (const auto& threshold : thresholds_[channel]) {
      if (threshold) highest = std::max(highest, static_cast<double>(*threshold));
    }
    const double top_ms = nice_top(highest * 1.05);  // room above the highest, threshold included
    const double top = pane_top(channel);
    const auto y_of = [&](double ms) { return top + pane_height - ms / top_ms * pane_height; };
    drawing_.shapes.push_back(
        chart_rect{axis_left, top, double(columns_), pane_height, white, true});
    unmonitored_bands(top);
    grid(top, top_ms, y_of, step);
    threshold_line(channel, y_of);
    series(channel, y_of);
    losses(channel, top);
    drawing_.shapes.push_back(
        chart_rect{axis_left, top, double(columns_), pane_height, frame_colour, false});
    drawing_.shapes.push_back(chart_text{axis_left + 6, top + 14, channel_table[channel].name,
                                         channel_colours[channel], chart_text_anchor::start});
  }

  void unmonitored_bands(double top) {
    for (const unmonitored_stretch& stretch : figures_.unmonitored) {
      const double left = std::max(axis_left, x_of(static_cast<double>(stretch.start.utc_seconds)));
      const double right =
          std::min(axis_left + columns_, x_of(static_cast<double>(stretch.end.utc_seconds)));
      if (right <= left) continue;
      drawing_.shapes.push_back(chart_rect{left, top, std::max(right - left, 0.5), pane_height,
                                           unmonitored_colour, true});
    }
  }

  template <class Y>
  void grid(double top, double top_ms, const Y& y_of, std::int64_t step) {
    chart_lines lines{{}, grid_colour, false};
    const double ms_step = tick_step_of_top(top_ms);
    for (double ms = 0.0; ms <= top_ms + 1e-9; ms += ms_step) {
      const double y = y_of(ms);
      lines.segments.push_back({axis_left, y, axis_left + columns_, y});
      drawing_.shapes.push_back(chart_text{axis_left - 4, y + 4, ms_label(ms, ms_step), text_colour,
                                           chart_text_anchor::end});
    }
    for (const std::int64_t tick : ticks(step)) {
      const double x = x_of(static_cast<double>(tick));
      lines.segments.push_back({x, top, x, top + pane_height});
    }
    drawing_.shapes.push_back(std::move(lines));
  }

  template <class Y>
  void threshold_line(std::size_t channel, const Y& y_of) {
    chart_lines lines{{}, threshold_colour, true};
    const auto& thresholds = thresholds_[channel];
    for (std::size_t index = 0; index < column_count();) {
      const auto value = thresholds[index];
      std::size_t end = index + 1;
      while (end < column_count() && thresholds[end] == value) ++end;
      if (value) {
        const double y = y_of(*value);
        lines.segments.push_back({axis_left + double(index), y, axis_left + double(end), y});
      }
      index = end;
    }
    if (!lines.segments.empty()) drawing_.shapes.push_back(std::move(lines));
  }

  // Each column's least to greatest round trip, joined to the last answered column before it
  // unless a stretch without monitoring lies between.
  template <class Y>
  void series(std::size_t channel, const Y& y_of) {
    chart_lines lines{{}, channel_colours[channel], false};
    std::optional<std::pair<double, double>> previous;
    for (std::size_t index = 0; index < column_count(); ++index) {
      if (unmonitored_[index]) previous.reset();
      const column_extreme& column = columns_of_[channel][index];
      if (!column.answered) continue;
      const double x = axis_left + static_cast<double>(index) + 0.5;
      if (previous)
        lines.segments.push_back({previous->first, previous->second, x, y_of(column.first_ms)});
      const double low = y_of(column.min_ms);
      lines.segments.push_back({x, low, x, std::min(y_of(column.max_ms), low - 0.5)});
      previous = {x, y_of(column.last_ms)};
    }
    drawing_.shapes.push_back(std::move(lines));
  }

  void losses(std::size_t channel, double top) {
    chart_lines lines{{}, loss_colour, false};
    for (std::size_t index = 0; index < column_count(); ++index) {
      if (!columns_of_[channel][index].lost) continue;
      const double x = axis_left + static_cast<double>(index) + 0.5;
      lines.segments.push_back({x, top, x, top + pane_height});
    }
    if (!lines.segments.empty()) drawing_.shapes.push_back(std::move(lines));
  }

  // Round local clock times within the span, in the zone the report is made in.
  std::vector<std::int64_t> ticks(std::int64_t step) const {
    return time_ticks(begin_, end_, step, input_.made.utc_offset_seconds);
  }

  void time_labels(std::int64_t step) {
    const double y = pane_top(1) + pane_height + 16;
    for (const std::int64_t tick : ticks(step)) {
      drawing_.shapes.push_back(chart_text{x_of(static_cast<double>(tick)), y,
                                           time_label({tick, input_.made.utc_offset_seconds}, step),
                                           text_colour, chart_text_anchor::middle});
    }
  }

  const report_input& input_;
  const report_figures& figures_;
  int columns_;
  double begin_, end_;
  channel_columns columns_of_;
  std::array<std::vector<std::optional<std::int32_t>>, probe_channel_count> thresholds_;
  std::vector<bool> unmonitored_;
  chart_drawing drawing_;
};

}  // namespace

chart_drawing report_chart(const report_input& input, const report_figures& figures, int columns) {
  return chart_builder(input, figures, columns).build();
}

}  // namespace quorvel
