#include "report/report_html.h"

#include "report/report_chart.h"
#include "text/utf8_char.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <variant>

namespace quorvel {

namespace {

constexpr std::array<const char*, probe_channel_count> channel_names{"网关", "外网"};
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string percent_text(const std::optional<double>& percent, int decimals = 2) {
  return percent ? fixed(*percent, decimals) + "%" : "—";
}

std::string ms_text(const std::optional<std::int32_t>& ms) {
  return ms ? std::to_string(*ms) + "ms" : "—";
}

std::string ms_text(const std::optional<double>& ms) { return ms ? fixed(*ms, 1) + "ms" : "—"; }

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
      "{\"channel\":" + json_string(channel_names[row.channel]) +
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

// ---- the page ---------------------------------------------------------------------------------

constexpr std::string_view page_style = R"(
body{font-family:"Noto Sans CJK SC","WenQuanYi Micro Hei","AR PL UMing CN",sans-serif;
 color:#202020;margin:24px;font-size:14px;line-height:1.45}
h1{font-size:22px;margin:0 0 8px}h2{font-size:17px;margin:22px 0 6px;border-bottom:1px solid #ccc}
h3{font-size:15px;margin:12px 0 4px}
table{border-collapse:collapse;margin:4px 0 10px}
th,td{border:1px solid #c8c8c8;padding:2px 6px;text-align:right;white-space:nowrap}
th{background:#f0f0f0}td.text,th.text{text-align:left}td.wrap{white-space:normal;min-width:12em}
table.heading td,table.heading th{text-align:left;border:none;padding:1px 10px 1px 0}
table.hours td{width:22px;padding:1px 2px;font-size:11px;text-align:center}
td.none{background:#e8e8e8;color:#909090}td.l0{background:#e4f4e4}td.l1{background:#fff2bf}
td.l2{background:#ffd38c}td.l3{background:#ff9e6e}td.l4{background:#e8524a;color:#fff}
.note{color:#606060;font-size:12px}.mark{color:#806000}
svg.chart{width:100%;height:auto;font-size:11px;fill:#303030}
.legend span{display:inline-block;width:14px;height:10px;margin:0 4px 0 10px}
@media print{@page{size:A4;margin:12mm}body{margin:0;font-size:10px}
 table{page-break-inside:auto}tr{page-break-inside:avoid}h2{page-break-after:avoid}
 section{page-break-inside:auto}svg.chart{page-break-inside:avoid}
 th,td{padding:1px 3px}table.hours td{width:auto;font-size:8px}}
)";

class page_writer {
public:
  page_writer(const report_input& input, const report_figures& figures)
      : input_(input), figures_(figures) {}

  std::string page() {
    out_ =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<title>Quorvel 连接质量报告</title><style>";
    out_ += page_style;
    out_ += "</style></head><body>\n";
    heading();
    summary();
    outages();
    degraded();
    hours("按小时丢包率", &page_writer::loss_cell);
    hours("按小时高延迟比例", &page_writer::high_cell);
    chart();
    unmonitored();
    method();
    out_ += "<script type=\"application/json\" id=\"quorvel-report\">" + report_json(figures_) +
            "</script>\n</body></html>\n";
    return std::move(out_);
  }

private:
  void heading() {
    out_ += "<h1>Quorvel 连接质量报告</h1><table class=\"heading\">";
    row("时间范围", report_time_text(input_.from) + " 至 " + report_time_text(input_.to));
    row("时区", html_escaped(input_.zone_name) + "（" +
                    utc_offset_text(input_.made.utc_offset_seconds) + "）");
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
      std::string hosts;
      for (const channel_figures& figures : figures_.rows) {
        if (figures.channel != channel) continue;
        if (!hosts.empty()) hosts += "，";
        hosts += html_escaped(figures.address);
      }
      row(channel == 0 ? "网关地址" : "外网地址", hosts.empty() ? "—" : hosts);
    }
    row("探测次数", std::to_string(figures_.probes));
    row("报告生成时间", report_time_text(input_.made));
    out_ += "</table>\n";
  }

  void row(std::string_view name, const std::string& value) {
    out_ += "<tr><th>" + std::string(name) + "</th><td>" + value + "</td></tr>";
  }

  void summary() {
    out_ +=
        "<section><h2>概要</h2><table><tr><th class=\"text\">通道</th><th class=\"text\">地址</th>"
        "<th>发送</th><th>应答</th><th>丢失</th><th>丢包率</th><th>可用率</th>"
        "<th>中断次数</th><th>中断总时长</th><th>最长中断</th><th>降级分钟</th>"
        "<th>中位数</th><th>P95</th><th>P99</th><th>平均</th><th>抖动</th></tr>";
    std::int64_t marked = 0;
    for (const channel_figures& f : figures_.rows) {
      marked += f.marked_outage_count();
      out_ += std::string("<tr><td class=\"text\">") + channel_names[f.channel] +
              "</td><td class=\"text\">" + html_escaped(f.address) + "</td><td>" +
              std::to_string(f.probes) + "</td><td>" + std::to_string(f.answered) + "</td><td>" +
              std::to_string(f.lost) + "</td><td>" + percent_text(f.loss_percent()) + "</td><td>" +
              percent_text(f.availability_percent(), 3) + "</td><td>" +
              std::to_string(f.unmarked_outage_count()) + "</td><td>" +
              duration_text(f.outage_seconds) + "</td><td>" +
              duration_text(f.longest_outage_seconds()) + "</td><td>" +
              std::to_string(f.degraded.size()) + "</td><td>" + ms_text(f.median_ms) + "</td><td>" +
              ms_text(f.p95_ms) + "</td><td>" + ms_text(f.p99_ms) + "</td><td>" +
              ms_text(f.mean_ms) + "</td><td>" + ms_text(f.jitter_ms) + "</td></tr>";
    }
    out_ += "</table>";
    if (marked > 0) {
      out_ += "<p class=\"note\">另有 " + std::to_string(marked) +
              " 次中断标为唤醒后重连或启动后连接，单独列出，不计入中断次数和可用率。</p>";
    }
    out_ += "</section>\n";
  }

  void outages() {
    out_ += "<section><h2>中断</h2>";
    std::size_t count = 0;
    for (const channel_figures& f : figures_.rows) count += f.outages.size();
    if (count == 0) {
      out_ += "<p>期间没有中断（连续 3 次或以上未应答）。</p></section>\n";
      return;
    }
    out_ +=
        "<table><tr><th class=\"text\">通道</th><th class=\"text\">地址</th>"
        "<th class=\"text\">开始</th><th class=\"text\">结束</th><th>时长</th><th>丢失</th>"
        "<th class=\"text\">网关状态</th><th class=\"text\">标记</th><th "
        "class=\"text\">备注</th></tr>";
    for (const channel_figures& f : figures_.rows) {
      for (const report_outage& outage : f.outages) outage_row(f, outage);
    }
    out_ += "</table></section>\n";
  }

  void outage_row(const channel_figures& f, const report_outage& outage) {
    std::string gateway = "—";
    if (f.channel == 1) {
      gateway = std::string(gateway_state_text(outage.gateway));
      if (const auto percent = outage.gateway.answered_percent())
        gateway += "（" + fixed(*percent, 1) + "%）";
    }
    std::string note;
    if (outage.after_gateway_change) {
      note = "发生在默认网关变为 " + html_escaped(outage.after_gateway_change->detail) + "（" +
             stamp_text(outage.after_gateway_change->time) + "）之后";
    }
    out_ += std::string("<tr><td class=\"text\">") + channel_names[f.channel] +
            "</td><td class=\"text\">" + html_escaped(f.address) + "</td><td class=\"text\">" +
            report_time_text(outage.start) + "</td><td class=\"text\">" +
            report_time_text(outage.end) + "</td><td>" + duration_text(outage.seconds()) +
            "</td><td>" + std::to_string(outage.lost) + "</td><td class=\"text\">" + gateway +
            "</td><td class=\"text mark\">" + std::string(outage_mark_text(outage.mark)) +
            "</td><td class=\"text wrap\">" + note + "</td></tr>";
  }

  const hour_cell* cell_at(std::size_t channel, const time_value& time) const {
    const std::int64_t local = time.utc_seconds + time.utc_offset_seconds;
    const std::int64_t hour = local >= 0 ? local / 3600 : (local - 3599) / 3600;
    const std::int64_t day = hour >= 0 ? hour / 24 : (hour - 23) / 24;
    for (const report_day& d : figures_.days) {
      if (d.local_day == day) return &d.hours[channel][static_cast<std::size_t>(hour - day * 24)];
    }
    return nullptr;
  }

  void degraded() {
    out_ +=
        "<section><h2>降级时段</h2><p class=\"note\">降级分钟：某通道在一个自然分钟内至少 5% "
        "的探测未应答，而该分钟内没有中断。</p>";
    bool any = false;
    for (const channel_figures& f : figures_.rows) {
      if (f.degraded.empty()) continue;
      any = true;
      out_ += std::string("<h3>") + channel_names[f.channel] + " " + html_escaped(f.address) +
              "：" + std::to_string(f.degraded.size()) +
              " 分钟</h3><table><tr><th class=\"text\">小时</th><th>该小时丢包率</th>"
              "<th class=\"text\">降级分钟</th></tr>";
      for (std::size_t at = 0; at < f.degraded.size();) {
        const std::string hour = stamp_text(f.degraded[at].start).substr(0, 13);
        const hour_cell* cell = cell_at(f.channel, f.degraded[at].start);
        std::string minutes;
        for (; at < f.degraded.size() && stamp_text(f.degraded[at].start).substr(0, 13) == hour;
             ++at) {
          const degraded_minute& minute = f.degraded[at];
          if (!minutes.empty()) minutes += ' ';
          minutes += stamp_text(minute.start).substr(11, 5);
          minutes += "（" + fixed(100.0 * minute.lost / minute.probes, 0) + "%）";
        }
        const std::optional<double> loss =
            cell && cell->probes > 0 ? std::optional<double>(100.0 * cell->lost / cell->probes)
                                     : std::nullopt;
        out_ += "<tr><td class=\"text\">" + hour + "时</td><td>" + percent_text(loss) +
                "</td><td class=\"text\">" + minutes + "</td></tr>";
      }
      out_ += "</table>";
    }
    if (!any) out_ += "<p>期间没有降级分钟。</p>";
    out_ += "</section>\n";
  }

  static std::optional<double> loss_cell(const hour_cell& cell) {
    if (cell.probes == 0) return std::nullopt;
    return 100.0 * static_cast<double>(cell.lost) / static_cast<double>(cell.probes);
  }
  static std::optional<double> high_cell(const hour_cell& cell) {
    if (cell.probes == 0) return std::nullopt;
    if (cell.answered == 0) return 0.0;
    return 100.0 * static_cast<double>(cell.high) / static_cast<double>(cell.answered);
  }

  static std::string_view level_class(double percent) {
    if (percent <= 0.0) return "l0";
    if (percent < 1.0) return "l1";
    if (percent < 5.0) return "l2";
    if (percent < 20.0) return "l3";
    return "l4";
  }

  void hours(std::string_view title, std::optional<double> (*share)(const hour_cell&)) {
    out_ += "<section><h2>" + std::string(title) + "</h2>";
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
      out_ += std::string("<h3>") + channel_names[channel] +
              "</h3><table class=\"hours\"><tr><th class=\"text\">日期</th>";
      for (int hour = 0; hour < 24; ++hour) out_ += "<th>" + std::to_string(hour) + "</th>";
      out_ += "</tr>";
      for (const report_day& day : figures_.days) {
        out_ += "<tr><th class=\"text\">" + stamp_text({day.local_day * 86400, 0}).substr(0, 10) +
                "</th>";
        for (const hour_cell& cell : day.hours[channel]) {
          const std::optional<double> percent = share(cell);
          if (!percent) {
            out_ += "<td class=\"none\" title=\"未监测\">·</td>";
            continue;
          }
          out_ += "<td class=\"" + std::string(level_class(*percent)) + "\" title=\"" +
                  fixed(*percent, 2) + "%\">" +
                  fixed(*percent, *percent < 10.0 && *percent > 0 ? 1 : 0) + "</td>";
        }
        out_ += "</tr>";
      }
      out_ += "</table>";
    }
    out_ +=
        "<p class=\"note legend\">颜色：<span class=\"l0\" style=\"background:#e4f4e4\"></span>0%"
        "<span style=\"background:#fff2bf\"></span>&lt;1%<span style=\"background:#ffd38c\"></span>"
        "&lt;5%<span style=\"background:#ff9e6e\"></span>&lt;20%<span style=\"background:#e8524a\">"
        "</span>≥20%<span style=\"background:#e8e8e8\"></span>未监测</p></section>\n";
  }

  void chart() {
    out_ +=
        "<section><h2>延迟曲线</h2>" + report_chart_svg(input_, figures_) +
        "<p class=\"note\">红线：未应答的探测；虚线：高延迟阈值；灰色：未监测。</p></section>\n";
  }

  void unmonitored() {
    out_ += "<section><h2>未监测时段</h2>";
    if (figures_.unmonitored.empty()) {
      out_ += "<p>整个时间范围内都在监测。</p></section>\n";
      return;
    }
    std::int64_t total = 0;
    out_ +=
        "<table><tr><th class=\"text\">原因</th><th class=\"text\">开始</th>"
        "<th class=\"text\">结束</th><th>时长</th></tr>";
    for (const unmonitored_stretch& stretch : figures_.unmonitored) {
      const std::int64_t seconds = stretch.end.utc_seconds - stretch.start.utc_seconds;
      total += seconds;
      out_ += "<tr><td class=\"text\">" + std::string(unmonitored_kind_text(stretch.kind)) +
              "</td><td class=\"text\">" + report_time_text(stretch.start) +
              "</td><td class=\"text\">" + report_time_text(stretch.end) + "</td><td>" +
              duration_text(seconds) + "</td></tr>";
    }
    out_ += "</table><p class=\"note\">共 " + duration_text(total) +
            "，不计为中断或丢包。</p></section>\n";
  }

  void method() {
    out_ +=
        "<section><h2>计算方法</h2><p class=\"note\">"
        "中断：同一通道连续 3 次或以上未应答，从第一次未应答的探测起，到下一次应答的探测为止"
        "（或运行结束、休眠、暂停）；唤醒或登录启动后 30 秒内开始的中断单独标出，其时间算作正常。"
        "可用率 = 监测时间中中断以外的时间 ÷ 监测时间；未运行、休眠和暂停不算监测时间。<br>"
        "中位数、P95、P99 按最近秩法取自所有应答的往返时间；抖动为同一次运行中相邻两次应答"
        "（其间无丢失）的往返时间之差的绝对值的平均。<br>"
        "降级分钟：一个自然分钟内至少 5% 的探测未应答且没有中断；高延迟：往返时间超过当时生效的"
        "高延迟阈值（未勾选时的阈值同样计入）。</p></section>\n";
  }

  const report_input& input_;
  const report_figures& figures_;
  std::string out_;
};

}  // namespace

std::string utc_offset_text(std::int32_t offset_seconds) {
  const char sign = offset_seconds < 0 ? '-' : '+';
  const std::int32_t minutes = std::abs(offset_seconds) / 60;
  char text[16];
  std::snprintf(text, sizeof text, "UTC%c%02d:%02d", sign, minutes / 60, minutes % 60);
  return text;
}

std::string report_time_text(const time_value& time) {
  return stamp_text(time) + utc_offset_text(time.utc_offset_seconds).substr(3);
}

std::string duration_text(std::int64_t seconds) {
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 % 60;
  std::string text;
  if (hours > 0) text += std::to_string(hours) + "小时";
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "分";
  return text + std::to_string(seconds % 60) + "秒";
}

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
      case '\0':
        out += replacement_character;
        break;
      default:
        out += ch;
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
