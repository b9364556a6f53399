#include "report/report_html.h"

#include "monitor/channels.h"
#include "report/report_chart.h"
#include "text/utf8_char.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <variant>

namespace quorvel {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

template <class Append>
void for_each_utf8_char(std::string_view text, Append&& append) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t size = utf8_char_size(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    if (size == 0 || (size == 1 && lead >= 0x80)) {
      append(replacement_character);
      ++at;
    } else {
      append(text.substr(at, size));
      at += size;
    }
  }
}

// ---- JSON -------------------------------------------------------------------------------------

std::string json_number(const std::optional<double>& value) {
  return value ? fixed(*value, 4) : "null";
}

std::string json_number(const std::optional<std::int32_t>& value) {
  return value ? std::to_string(*value) : "null";
}

std::string json_outage(const report_outage& outage, std::size_t channel) {
  std::string out = "{\"start\":" + json_string(report_time_text(outage.start)) +
                    ",\"end\":" + json_string(report_time_text(outage.end)) +
                    ",\"seconds\":" + std::to_string(outage.seconds()) +
                    ",\"reconnecting\":" + (outage.mark == outage_mark::none ? "false" : "true");
  if (channel == 1)
    out += ",\"gateway_answered_percent\":" + json_number(outage.gateway.answered_percent());
  return out + "}";
}

std::string json_row(const channel_figures& row) {
  std::string out =
      "{\"channel\":" + json_string(channel_table[row.channel].name) +
      ",\"address\":" + json_string(row.address) + ",\"probes\":" + std::to_string(row.probes) +
      ",\"lost\":" + std::to_string(row.lost) +
      ",\"loss_percent\":" + json_number(row.loss_percent()) +
      ",\"availability_percent\":" + json_number(row.availability_percent()) +
      ",\"degraded_minutes\":" + std::to_string(row.degraded.size()) +
      ",\"median_ms\":" + json_number(row.median_ms) + ",\"p95_ms\":" + json_number(row.p95_ms) +
      ",\"p99_ms\":" + json_number(row.p99_ms) + ",\"mean_ms\":" + json_number(row.mean_ms) +
      ",\"jitter_ms\":" + json_number(row.jitter_ms) + ",\"outages\":[";
  for (std::size_t at = 0; at < row.outages.size(); ++at) {
    if (at > 0) out += ',';
    out += json_outage(row.outages[at], row.channel);
  }
  return out + "]}";
}

// ---- the chart as SVG -------------------------------------------------------------------------

std::string colour_text(const chart_colour& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

std::string number(double value) {
  std::string text = fixed(value, 1);
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

struct svg_shape_writer {
  std::string& out;

  void operator()(const chart_rect& rect) const {
    out += "<rect x=\"" + number(rect.x) + "\" y=\"" + number(rect.y) + "\" width=\"" +
           number(rect.width) + "\" height=\"" + number(rect.height) + "\" ";
    out += rect.filled ? "fill=\"" + colour_text(rect.colour) + "\"/>"
                       : "fill=\"none\" stroke=\"" + colour_text(rect.colour) + "\"/>";
  }
  void operator()(const chart_lines& lines) const {
    out += "<path d=\"";
    for (const chart_segment& s : lines.segments) {
      out += 'M' + number(s.x1) + ' ' + number(s.y1);
      if (s.x1 == s.x2) {
        out += 'V' + number(s.y2);
      } else if (s.y1 == s.y2) {
        out += 'H' + number(s.x2);
      } else {
        out += 'L' + number(s.x2) + ' ' + number(s.y2);
      }
    }
    out += "\" fill=\"none\" stroke=\"" + colour_text(lines.colour) + "\"";
    out += lines.dashed ? " stroke-dasharray=\"5 3\"/>" : "/>";
  }
  void operator()(const chart_text& text) const {
    static constexpr std::array<const char*, 3> anchors{"start", "middle", "end"};
    out += "<text x=\"" + number(text.x) + "\" y=\"" + number(text.y) + "\" fill=\"" +
           colour_text(text.colour) + "\" text-anchor=\"" +
           anchors[static_cast<std::size_t>(text.anchor)] + "\">" + html_escaped(text.text) +
           "</text>";
  }
};

// ---- the page ----------------------------------------------------------------------------------

constexpr std::string_view page_style = R"(
body{font-family:"Noto Sans CJK SC","WenQuanYi Micro Hei","AR PL UMing CN",sans-serif;
 color:#202020;margin:24px;font-size:14px;line-height:1.45}
h1{font-size:22px;margin:0 0 8px}h2{font-size:17px;margin:22px 0 6px;border-bottom:1px solid #ccc}
h3{font-size:15px;margin:12px 0 4px}
table{border-collapse:collapse;margin:4px 0 10px}
th,td{border:1px solid #c8c8c8;padding:2px 6px;text-align:right;white-space:nowrap}
th{background:#f0f0f0}.text{text-align:left}.center{text-align:center}
td.wrap{white-space:normal;min-width:12em}
table.key_value td,table.key_value th{text-align:left;border:none;padding:1px 10px 1px 0}
table.key_value th{background:none}
table.hours td{width:22px;padding:1px 2px;font-size:11px}td.light{color:#fff}
.note{color:#606060;font-size:12px}
svg.chart{width:100%;height:auto;font-size:11px}
.legend span{display:inline-block;width:14px;height:10px;margin:0 4px 0 10px;border:1px solid #c8c8c8}
@media print{@page{size:A4;margin:12mm}body{margin:0;font-size:10px}
 tr{page-break-inside:avoid}h2,h3{page-break-after:avoid}svg.chart{page-break-inside:avoid}
 th,td{padding:1px 3px}table.hours td{width:auto;font-size:8px}.note{font-size:9px}}
)";

std::string cell_html(const doc_cell& cell, const char* tag) {
  std::string classes = cell.align == doc_align::left     ? "text"
                        : cell.align == doc_align::center ? "center"
                                                          : "";
  if (cell.wrap) classes += " wrap";
  if (cell.light_text) classes += " light";
  std::string out = std::string("<") + tag;
  if (!classes.empty()) out += " class=\"" + classes + "\"";
  if (cell.fill) out += " style=\"background:" + colour_text(*cell.fill) + "\"";
  if (!cell.hint.empty()) out += " title=\"" + html_escaped(cell.hint) + "\"";
  return out + ">" + html_escaped(cell.text) + "</" + tag + ">";
}

class page_writer {
public:
  page_writer(const report_input& input, const report_figures& figures)
      : input_(input), figures_(figures) {}

  std::string page() {
    const report_document document = report_content(input_, figures_);
    out_ = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
           html_escaped(document.title) + "</title><style>";
    out_ += page_style;
    out_ += "</style></head><body>\n";
    for (const doc_block& block : document.blocks) std::visit(*this, block);
    close_section();
    out_ += "<script type=\"application/json\" id=\"quorvel-report\">" + report_json(figures_) +
            "</script>\n</body></html>\n";
    return std::move(out_);
  }

  void operator()(const doc_heading& heading) {
    if (heading.level <= 2) close_section();
    if (heading.level == 2) {
      out_ += "<section>";
      in_section_ = true;
    }
    const char level = static_cast<char>('0' + std::clamp(heading.level, 1, 6));
    out_ += "<h";
    out_ += level;
    out_ += '>' + html_escaped(heading.text) + "</h";
    out_ += level;
    out_ += ">\n";
  }

  void operator()(const doc_paragraph& paragraph) {
    out_ += paragraph.note ? "<p class=\"note\">" : "<p>";
    for (std::size_t at = 0; at < paragraph.lines.size(); ++at) {
      if (at > 0) out_ += "<br>";
      out_ += html_escaped(paragraph.lines[at]);
    }
    out_ += "</p>\n";
  }

  void operator()(const doc_table& table) {
    static constexpr std::array<const char*, 3> kinds{"grid", "key_value", "hours"};
    out_ += std::string("<table class=\"") + kinds[static_cast<std::size_t>(table.kind)] + "\">";
    if (!table.header.empty()) {
      out_ += "<tr>";
      for (const doc_cell& cell : table.header) out_ += cell_html(cell, "th");
      out_ += "</tr>";
    }
    const bool first_is_name = table.kind != doc_table_kind::grid;
    for (const std::vector<doc_cell>& row : table.rows) {
      out_ += "<tr>";
      for (std::size_t at = 0; at < row.size(); ++at)
        out_ += cell_html(row[at], first_is_name && at == 0 ? "th" : "td");
      out_ += "</tr>";
    }
    out_ += "</table>\n";
  }

  void operator()(const doc_legend& legend) {
    out_ += "<p class=\"note legend\">";
    for (const auto& [colour, text] : legend.items)
      out_ += "<span style=\"background:" + colour_text(colour) + "\"></span>" + html_escaped(text);
    out_ += "</p>\n";
  }

  void operator()(const doc_chart&) { out_ += report_chart_svg(input_, figures_) + "\n"; }

private:
  void close_section() {
    if (in_section_) out_ += "</section>\n";
    in_section_ = false;
  }

  const report_input& input_;
  const report_figures& figures_;
  std::string out_;
  bool in_section_ = false;
};

}  // namespace

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_utf8_char(text, [&](std::string_view ch) {
    switch (ch.front()) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Control characters have no place in a page: shown as the replacement character.
        if (ch.size() == 1 && static_cast<unsigned char>(ch.front()) < 0x20 && ch.front() != '\t' &&
            ch.front() != '\n' && ch.front() != '\r') {
          out += replacement_character;
        } else {
          out += ch;
        }
    }
  });
  return out;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for_each_utf8_char(text, [&](std::string_view ch) {
    const auto byte = static_cast<unsigned char>(ch.front());
    if (ch.size() == 1 && (byte < 0x20 || byte == '<' || byte == '>' || byte == '&')) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else if (ch.size() == 1 && (byte == '"' || byte == '\\')) {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  });
  return out + "\"";
}

std::string report_json(const report_figures& figures) {
  std::string out = "{\"channels\":[";
  for (std::size_t at = 0; at < figures.rows.size(); ++at) {
    if (at > 0) out += ',';
    out += json_row(figures.rows[at]);
  }
  out += "],\"unmonitored\":[";
  for (std::size_t at = 0; at < figures.unmonitored.size(); ++at) {
    if (at > 0) out += ',';
    out += "{\"start\":" + json_string(report_time_text(figures.unmonitored[at].start)) +
           ",\"end\":" + json_string(report_time_text(figures.unmonitored[at].end)) + "}";
  }
  return out + "]}";
}

std::string report_chart_svg(const report_input& input, const report_figures& figures,
                             int columns) {
  const chart_drawing drawing = report_chart(input, figures, columns);
  std::string out = "<svg class=\"chart\" viewBox=\"0 0 " + number(drawing.width) + " " +
                    number(drawing.height) + "\" role=\"img\">";
  for (const chart_shape& shape : drawing.shapes) std::visit(svg_shape_writer{out}, shape);
  return out + "</svg>";
}

std::string report_html(const report_input& input, const report_figures& figures) {
  return page_writer(input, figures).page();
}

}  // namespace quorvel
