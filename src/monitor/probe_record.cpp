#include "monitor/probe_record.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>

namespace quorvel {

void append_probe_line_text(std::string& out, const time_value& time, std::int32_t result) {
  char stamp[time_stamp_length];
  write_stamp_text(time, stamp);
  append_probe_line(out, std::string_view(stamp, time_stamp_length), result);
}

// Written straight into the line: a whole log is made a line at a time.
void append_probe_line(std::string& out, std::string_view stamp, std::int32_t result) {
  out.append(stamp);
  if (result < 0) {
    out += "    超时或出现故障";
    return;
  }
  out += "    响应时间：";
  char digits[12];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, result);
  out.append(digits, end);
  out += "ms";
}

std::string probe_line_text(const time_value& time, std::int32_t result) {
  std::string line;
  append_probe_line_text(line, time, result);
  return line;
}

void probe_record_list::clear() {
  std::vector<std::unique_ptr<record[]>>().swap(blocks_);
  std::vector<offset_change>().swap(offsets_);
  for (auto& checkpoints : checkpoints_) std::vector<std::uint32_t>().swap(checkpoints);
  std::fill(std::begin(channel_counts_), std::end(channel_counts_), 0);
  size_ = 0;
  times_ascending_ = true;
  ++generation_;
}

void probe_record_list::add(std::size_t channel, std::int32_t result, const time_value& time) {
  if (size_ % block_records == 0)
    blocks_.push_back(std::make_unique_for_overwrite<record[]>(block_records));
  const auto utc = static_cast<std::uint32_t>(time.utc_seconds);
  const std::int32_t kept_result = std::min(result, longest_result_ms);
  const auto stored_result = static_cast<std::uint16_t>(kept_result < 0 ? 0 : kept_result + 1);
  const record fresh{static_cast<std::uint16_t>(utc & 0xffff),
                     static_cast<std::uint16_t>(utc >> 16),
                     static_cast<std::uint16_t>((channel << 15) | stored_result)};
  if (size_ > 0 && utc_of(record_at(size_ - 1)) > utc) times_ascending_ = false;
  if (offsets_.empty() || offsets_.back().utc_offset_seconds != time.utc_offset_seconds) {
    offsets_.push_back({static_cast<std::uint32_t>(size_), time.utc_offset_seconds});
  }
  if (channel_counts_[channel] % checkpoint_every == 0) {
    checkpoints_[channel].push_back(static_cast<std::uint32_t>(size_));
  }
  blocks_.back()[size_ % block_records] = fresh;
  ++channel_counts_[channel];
  ++size_;
}

shown_probe probe_record_list::at(std::size_t position) const {
  return decoded(record_at(position), position);
}

std::size_t probe_record_list::position_of(std::size_t channel, std::size_t index) const {
  std::size_t position = checkpoints_[channel][index / checkpoint_every];
  for (std::size_t skipped = index % checkpoint_every;; ++position) {
    if (channel_of(record_at(position)) != channel) continue;
    if (skipped == 0) return position;
    --skipped;
  }
}

void probe_record_list::for_each_shown(const probe_visitor& visit) const {
  char stamp[time_stamp_length];
  for (std::size_t position = 0; position < size_; ++position) {
    const shown_probe probe = at(position);
    write_stamp_text(probe.time, stamp);
    visit(probe.channel, std::string_view(stamp, time_stamp_length), probe.result);
  }
}

void probe_record_list::for_each_of_channel(
    std::size_t channel, std::size_t first,
    const std::function<bool(const shown_probe&)>& visit) const {
  if (first >= count(channel)) return;
  for (std::size_t position = position_of(channel, first); position < size_; ++position) {
    const record& r = record_at(position);
    if (channel_of(r) == channel && !visit(decoded(r, position))) return;
  }
}

std::size_t probe_record_list::first_position_at(std::int64_t utc_seconds) const {
  std::size_t low = 0;
  std::size_t high = size_;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (utc_of(record_at(middle)) < utc_seconds) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::size_t probe_record_list::memory_bytes() const {
  std::size_t bytes = sizeof(*this) + blocks_.capacity() * sizeof(blocks_[0]) +
                      blocks_.size() * block_records * sizeof(record) +
                      offsets_.capacity() * sizeof(offset_change);
  for (const auto& checkpoints : checkpoints_)
    bytes += checkpoints.capacity() * sizeof(std::uint32_t);
  return bytes;
}

const probe_record_list::record& probe_record_list::record_at(std::size_t position) const {
  return blocks_[position / block_records][position % block_records];
}

shown_probe probe_record_list::decoded(const record& r, std::size_t position) const {
  const std::int32_t stored_result = r.channel_and_result & 0x7fff;
  return {channel_of(r), stored_result - 1, {utc_of(r), offset_at(position)}};
}

std::int32_t probe_record_list::offset_at(std::size_t position) const {
  // The last change at or before the position; the list is nearly always one entry long.
  if (offsets_.size() == 1) return offsets_.front().utc_offset_seconds;
  const auto after = std::upper_bound(
      offsets_.begin(), offsets_.end(), position,
      [](std::size_t at, const offset_change& change) { return at < change.first_position; });
  return std::prev(after)->utc_offset_seconds;
}

}  // namespace quorvel
