#include "report/report_document.h"

#include "monitor/channels.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace quorvel {

namespace {

constexpr chart_colour unmonitored_fill{0xe8, 0xe8, 0xe8};
// From no loss to a fifth and more of the probes.
constexpr std::array<chart_colour, 5> level_fills{
    chart_colour{0xe4, 0xf4, 0xe4}, chart_colour{0xff, 0xf2, 0xbf}, chart_colour{0xff, 0xd3, 0x8c},
    chart_colour{0xff, 0x9e, 0x6e}, chart_colour{0xe8, 0x52, 0x4a}};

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

doc_cell left(std::string text) { return {std::move(text), doc_align::left, {}, false, false, {}}; }
doc_cell right(std::string text) {
  return {std::move(text), doc_align::right, {}, false, false, {}};
}

std::vector<doc_cell> header(std::initializer_list<std::pair<const char*, doc_align>> titles) {
  std::vector<doc_cell> cells;
  for (const auto& [title, align] : titles) cells.push_back({title, align, {}, false, false, {}});
  return cells;
}

constexpr doc_align l = doc_align::left;
constexpr doc_align r = doc_align::right;

std::optional<double> loss_share(const hour_cell& cell) {
  if (cell.probes == 0) return std::nullopt;
  return 100.0 * static_cast<double>(cell.lost) / static_cast<double>(cell.probes);
}

std::optional<double> high_share(const hour_cell& cell) {
  if (cell.probes == 0) return std::nullopt;
  if (cell.answered == 0) return 0.0;
  return 100.0 * static_cast<double>(cell.high) / static_cast<double>(cell.answered);
}

std::size_t level_of(double percent) {
  if (percent <= 0.0) return 0;
  if (percent < 1.0) return 1;
  if (percent < 5.0) return 2;
  if (percent < 20.0) return 3;
  return 4;
}

class content_builder {
public:
  content_builder(const report_input& input, const report_figures& figures)
      : input_(input), figures_(figures) {}

  report_document build() {
    document_.title = "Quorvel 连接质量报告";
    heading();
    summary();
    outages();
    degraded();
    hours("按小时丢包率", loss_share);
    hours("按小时高延迟比例", high_share);
    chart();
    unmonitored();
    method();
    return std::move(document_);
  }

private:
  void add(doc_block block) { document_.blocks.push_back(std::move(block)); }
  void section(std::string title) { add(doc_heading{2, std::move(title)}); }
  void paragraph(std::string text, bool note = false) {
    add(doc_paragraph{{std::move(text)}, note});
  }

  void heading() {
    add(doc_heading{1, document_.title});
    doc_table table{doc_table_kind::key_value, {}, {}};
    const auto row = [&](const char* name, std::string value) {
      table.rows.push_back({left(name), left(std::move(value))});
    };
    row("时间范围", report_time_text(input_.from) + " 至 " + report_time_text(input_.to));
    row("时区", input_.zone_name + "（" + utc_offset_text(input_.made.utc_offset_seconds) + "）");
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
      std::string hosts;
      for (const channel_figures& figures : figures_.rows) {
        if (figures.channel != channel) continue;
        if (!hosts.empty()) hosts += "，";
        hosts += figures.address;
      }
      row(channel == 0 ? "网关地址" : "外网地址", hosts.empty() ? "—" : hosts);
    }
    row("探测次数", std::to_string(figures_.probes));
    row("报告生成时间", report_time_text(input_.made));
    add(std::move(table));
  }

  void summary() {
    section("概要");
    doc_table table{doc_table_kind::grid,
                    header({{"通道", l},
                            {"地址", l},
                            {"发送", r},
                            {"应答", r},
                            {"丢失", r},
                            {"丢包率", r},
                            {"可用率", r},
                            {"中断次数", r},
                            {"中断总时长", r},
                            {"最长中断", r},
                            {"降级分钟", r},
                            {"中位数", r},
                            {"P95", r},
                            {"P99", r},
                            {"平均", r},
                            {"抖动", r}}),
                    {}};
    std::int64_t marked = 0;
    for (const channel_figures& f : figures_.rows) {
      marked += f.marked_outage_count();
      table.rows.push_back({left(std::string(channel_table[f.channel].name)), left(f.address),
                            right(std::to_string(f.probes)), right(std::to_string(f.answered)),
                            right(std::to_string(f.lost)), right(percent_text(f.loss_percent())),
                            right(percent_text(f.availability_percent(), 3)),
                            right(std::to_string(f.unmarked_outage_count())),
                            right(duration_text(f.outage_seconds)),
                            right(duration_text(f.longest_outage_seconds())),
                            right(std::to_string(f.degraded.size())), right(ms_text(f.median_ms)),
                            right(ms_text(f.p95_ms)), right(ms_text(f.p99_ms)),
                            right(ms_text(f.mean_ms)), right(ms_text(f.jitter_ms))});
    }
    add(std::move(table));
    if (marked > 0) {
      paragraph("另有 " + std::to_string(marked) +
                    " 次中断标为唤醒后重连或启动后连接，单独列出，不计入中断次数和可用率。",
                true);
    }
  }

  void outages() {
    section("中断");
    doc_table table{doc_table_kind::grid,
                    header({{"通道", l},
                            {"地址", l},
                            {"开始", l},
                            {"结束", l},
                            {"时长", r},
                            {"丢失", r},
                            {"网关状态", l},
                            {"标记", l},
                            {"备注", l}}),
                    {}};
    for (const channel_figures& f : figures_.rows) {
      for (const report_outage& outage : f.outages) table.rows.push_back(outage_row(f, outage));
    }
    if (table.rows.empty()) {
      paragraph("期间没有中断（连续 3 次或以上未应答）。");
      return;
    }
    add(std::move(table));
  }

  static std::vector<doc_cell> outage_row(const channel_figures& f, const report_outage& outage) {
    std::string gateway = "—";
    if (f.channel == 1) {
      gateway = std::string(gateway_state_text(outage.gateway));
      if (const auto percent = outage.gateway.answered_percent())
        gateway += "（" + fixed(*percent, 1) + "%）";
    }
    doc_cell note = left({});
    note.wrap = true;
    if (outage.after_gateway_change) {
      note.text = "发生在默认网关变为 " + outage.after_gateway_change->detail + "（" +
                  stamp_text(outage.after_gateway_change->time) + "）之后";
    }
    return {left(std::string(channel_table[f.channel].name)),
            left(f.address),
            left(report_time_text(outage.start)),
            left(report_time_text(outage.end)),
            right(duration_text(outage.seconds())),
            right(std::to_string(outage.lost)),
            left(std::move(gateway)),
            left(std::string(outage_mark_text(outage.mark))),
            std::move(note)};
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
    section("降级时段");
    paragraph("降级分钟：某通道在一个自然分钟内至少 5% 的探测未应答，而该分钟内没有中断。", true);
    bool any = false;
    for (const channel_figures& f : figures_.rows) {
      if (f.degraded.empty()) continue;
      any = true;
      add(doc_heading{3, std::string(channel_table[f.channel].name) + " " + f.address + "：" +
                             std::to_string(f.degraded.size()) + " 分钟"});
      doc_table table{
          doc_table_kind::grid, header({{"小时", l}, {"该小时丢包率", r}, {"降级分钟", l}}), {}};
      for (std::size_t at = 0; at < f.degraded.size();) {
        const std::string hour = stamp_text(f.degraded[at].start).substr(0, 13);
        const hour_cell* cell = cell_at(f.channel, f.degraded[at].start);
        doc_cell minutes = left({});
        minutes.wrap = true;
        for (; at < f.degraded.size() && stamp_text(f.degraded[at].start).substr(0, 13) == hour;
             ++at) {
          const degraded_minute& minute = f.degraded[at];
          if (!minutes.text.empty()) minutes.text += ' ';
          minutes.text += stamp_text(minute.start).substr(11, 5);
          minutes.text += "（" + fixed(100.0 * minute.lost / minute.probes, 0) + "%）";
        }
        table.rows.push_back({left(hour + "时"),
                              right(percent_text(cell ? loss_share(*cell) : std::nullopt)),
                              std::move(minutes)});
      }
      add(std::move(table));
    }
    if (!any) paragraph("期间没有降级分钟。");
  }

  void hours(const char* title, std::optional<double> (*share)(const hour_cell&)) {
    section(title);
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
      add(doc_heading{3, std::string(channel_table[channel].name)});
      doc_table table{doc_table_kind::hours, {left("日期")}, {}};
      for (int hour = 0; hour < 24; ++hour)
        table.header.push_back({std::to_string(hour), doc_align::center, {}, false, false, {}});
      for (const report_day& day : figures_.days) {
        std::vector<doc_cell> row{left(stamp_text({day.local_day * 86400, 0}).substr(0, 10))};
        for (const hour_cell& cell : day.hours[channel]) {
          const std::optional<double> percent = share(cell);
          if (!percent) {
            row.push_back({"·", doc_align::center, unmonitored_fill, false, false, "未监测"});
            continue;
          }
          const std::size_t level = level_of(*percent);
          row.push_back({fixed(*percent, *percent < 10.0 && *percent > 0 ? 1 : 0),
                         doc_align::center, level_fills[level], level == 4, false,
                         fixed(*percent, 2) + "%"});
        }
        table.rows.push_back(std::move(row));
      }
      add(std::move(table));
    }
    add(doc_legend{{{level_fills[0], "0%"},
                    {level_fills[1], "<1%"},
                    {level_fills[2], "<5%"},
                    {level_fills[3], "<20%"},
                    {level_fills[4], "≥20%"},
                    {unmonitored_fill, "未监测"}}});
  }

  void chart() {
    section("延迟曲线");
    add(doc_chart{});
    paragraph("红线：未应答的探测；虚线：高延迟阈值；灰色：未监测。", true);
  }

  void unmonitored() {
    section("未监测时段");
    if (figures_.unmonitored.empty()) {
      paragraph("整个时间范围内都在监测。");
      return;
    }
    std::int64_t total = 0;
    doc_table table{
        doc_table_kind::grid, header({{"原因", l}, {"开始", l}, {"结束", l}, {"时长", r}}), {}};
    for (const unmonitored_stretch& stretch : figures_.unmonitored) {
      const std::int64_t seconds = stretch.end.utc_seconds - stretch.start.utc_seconds;
      total += seconds;
      table.rows.push_back({left(std::string(unmonitored_kind_text(stretch.kind))),
                            left(report_time_text(stretch.start)),
                            left(report_time_text(stretch.end)), right(duration_text(seconds))});
    }
    add(std::move(table));
    paragraph("共 " + duration_text(total) + "，不计为中断或丢包。", true);
  }

  void method() {
    section("计算方法");
    add(doc_paragraph{
        {"中断：同一通道连续 3 次或以上未应答，从第一次未应答的探测起，到下一次应答的探测为止"
         "（或运行结束、休眠、暂停）；唤醒或登录启动后 30 秒内开始的中断单独标出，其时间算作正常。"
         "可用率 = 监测时间中中断以外的时间 ÷ 监测时间；未运行、休眠和暂停不算监测时间。",
         "中位数、P95、P99 按最近秩法取自所有应答的往返时间；抖动为同一次运行中相邻两次应答"
         "（其间无丢失）的往返时间之差的绝对值的平均。",
         "降级分钟：一个自然分钟内至少 5% 的探测未应答且没有中断；高延迟：往返时间超过当时生效的"
         "高延迟阈值（未勾选时的阈值同样计入）。"},
        true});
  }

  const report_input& input_;
  const report_figures& figures_;
  report_document document_;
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

report_document report_content(const report_input& input, const report_figures& figures) {
  return content_builder(input, figures).build();
}

}  // namespace quorvel
