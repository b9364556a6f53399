// The report as one self-contained HTML file: inline style, the latency chart as inline SVG, the
// figures also as a JSON block for programs, nothing fetched from anywhere.
#pragma once

#include "report/report_document.h"

#include <string>
#include <string_view>

namespace quorvel {

// Text for an HTML element or a quoted attribute; bytes that are not UTF-8 become U+FFFD.
std::string html_escaped(std::string_view text);
// A JSON string literal, quotes included; '<', '>' and '&' as \u escapes so that it can sit in a
// script element; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

// The JSON object of the figures, as the HTML carries it.
std::string report_json(const report_figures& figures);
// The latency chart of the span: both panes over one time axis, lost probes as red marks, the
// high-ping threshold dashed, the stretches without monitoring in grey.
std::string report_chart_svg(const report_input& input, const report_figures& figures,
                             int columns = 960);
// The whole page.
std::string report_html(const report_input& input, const report_figures& figures);

}  // namespace quorvel
