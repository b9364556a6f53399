// What a report says, section by section, as headings, paragraphs, tables and the chart's place:
// made once from the figures, then written as HTML by this room and painted as PDF by the windows'
// room, so that both formats print the same words and numbers.
#pragma once

#include "report/report_chart.h"
#include "report/report_figures.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel {

// "YYYY-MM-DD HH:MM:SS+HH:MM": the local time stamp with its zone's offset.
std::string report_time_text(const time_value& time);
// "UTC+08:00".
std::string utc_offset_text(std::int32_t offset_seconds);
// "1小时2分3秒", "45秒".
std::string duration_text(std::int64_t seconds);

enum class doc_align : std::uint8_t { left, right, center };

// Texts are UTF-8 as given: a host name may hold bytes that are not, and each writer makes them
// safe for its format.
struct doc_cell {
  std::string text;
  doc_align align = doc_align::right;
  std::optional<chart_colour> fill;
  bool light_text = false;  // on a dark fill
  bool wrap = false;        // a long text that may take several lines
  std::string hint;         // shown when pointed at, where the format can
};

enum class doc_table_kind : std::uint8_t { grid, key_value, hours };

struct doc_table {
  doc_table_kind kind = doc_table_kind::grid;
  std::vector<doc_cell> header;  // none for key_value
  std::vector<std::vector<doc_cell>> rows;
};

struct doc_heading {
  int level = 2;  // 1 the title, 2 a section, 3 a part of one
  std::string text;
};

struct doc_paragraph {
  std::vector<std::string> lines;
  bool note = false;  // smaller, grey
};

struct doc_legend {
  std::vector<std::pair<chart_colour, std::string>> items;
};

struct doc_chart {};  // the latency chart of the span goes here

using doc_block = std::variant<doc_heading, doc_paragraph, doc_table, doc_legend, doc_chart>;

struct report_document {
  std::string title;
  std::vector<doc_block> blocks;
};

report_document report_content(const report_input& input, const report_figures& figures);

}  // namespace quorvel
