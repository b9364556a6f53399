#include "export/export_formats.h"

#include "monitor/channels.h"
#include "text/conversions.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>

namespace quorvel {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view csv_row_end = "\r\n";

bool needs_quotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

void export_format::write_all(std::ostream& out) const {
  write_head(out);
  write_rows(out, 0, row_count());
}

std::string export_file_name(std::string_view what, const time_value& start,
                             std::string_view extension) {
  return join_texts({"quorvel-", what, "-", file_stamp_text(start), extension});
}

// A line's text lives in the shared buffer until the next line is asked for.
text_lines lines_of(const probe_log& log) {
  auto text = std::make_shared<std::string>();
  return {log.line_count(), [&log, text](std::size_t line) -> std::string_view {
            *text = log.line(line);
            return *text;
          }};
}

probe_rows rows_of(const probe_record_list& records) {
  auto stamp = std::make_shared<std::string>();
  return {records.size(), [&records, stamp](std::size_t position) {
            const shown_probe probe = records.at(position);
            *stamp = stamp_text(probe.time);
            return probe_row{*stamp, probe.channel, probe.result};
          }};
}

void write_csv_field(std::ostream& out, std::string_view field) {
  if (!needs_quotes(field)) {
    out << field;
    return;
  }
  out << '"';
  for (const char c : field) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

log_text_format::log_text_format(text_lines lines) : lines_(std::move(lines)) {}

std::size_t log_text_format::row_count() const { return lines_.count; }

void log_text_format::write_head(std::ostream&) const {}

void log_text_format::write_rows(std::ostream& out, std::size_t begin, std::size_t end) const {
  for (std::size_t i = begin; i < end; ++i) out << lines_.line(i) << '\n';
}

probe_csv_format::probe_csv_format(probe_rows rows) : rows_(std::move(rows)) {}

std::size_t probe_csv_format::row_count() const { return rows_.count; }

void probe_csv_format::write_head(std::ostream& out) const {
  out << byte_order_mark << "时间,通道,响应时间(ms),超时" << csv_row_end;
}

void probe_csv_format::write_rows(std::ostream& out, std::size_t begin, std::size_t end) const {
  for (std::size_t i = begin; i < end; ++i) {
    const probe_row row = rows_.row(i);
    write_csv_field(out, row.time_stamp);
    out << ',' << channel_table.at(row.channel).name << ',';
    if (row.result >= 0) out << int_to_text(row.result);
    out << (row.result >= 0 ? ",0" : ",1") << csv_row_end;
  }
}

record_csv_format::record_csv_format(record_list_copies lists)
    : lists_(std::move(lists)),
      count_(std::accumulate(lists_.begin(), lists_.end(), std::size_t{0},
                             [](std::size_t sum, const auto& list) { return sum + list.size(); })) {
}

std::size_t record_csv_format::row_count() const { return count_; }

void record_csv_format::write_head(std::ostream& out) const {
  out << byte_order_mark << "通道,类型,开始时间,时长(秒)" << csv_row_end;
}

void record_csv_format::write_rows(std::ostream& out, std::size_t begin, std::size_t end) const {
  std::size_t first_of_list = 0;
  for (std::size_t list = 0; list < lists_.size() && first_of_list < end; ++list) {
    const std::vector<episode_record>& records = lists_[list];
    const std::size_t from = std::max(begin, first_of_list) - first_of_list;
    const std::size_t to = std::min(end - first_of_list, records.size());
    for (std::size_t i = from; i < to; ++i) {
      out << channel_table[list / episode_kind_count].name << ','
          << episode_kind_table[list % episode_kind_count].name << ',';
      write_csv_field(out, records[i].start_text());
      out << ',' << duration_seconds_text(records[i].duration_ms) << csv_row_end;
    }
    first_of_list += records.size();
  }
}

}  // namespace quorvel
