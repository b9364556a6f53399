#include "text/time_value.h"

#include "text/time_zone_watch.h"

#include <chrono>
#include <ctime>
#include <string_view>

namespace quorvel {

namespace {

constexpr std::int64_t seconds_per_day = 86400;

void write_two_digits(unsigned value, char* out) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}

}  // namespace

time_value time_now() {
  refresh_time_zone();  // localtime_r alone keeps a zone that has changed since its first call
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {now, 0};
  // The local fields read back as UTC, less the UTC time: whatever makes up the offset.
  return {now, static_cast<std::int32_t>(timegm(&local) - now)};
}

void write_stamp_text(const time_value& time, char* out) {
  using namespace std::chrono;
  const std::int64_t local = time.utc_seconds + time.utc_offset_seconds;
  const std::int64_t day = floor_div(local, seconds_per_day);
  const auto second_of_day = static_cast<unsigned>(local - day * seconds_per_day);
  const year_month_day date{sys_days{days{day}}};
  const auto year_number = static_cast<unsigned>(static_cast<int>(date.year()));
  write_two_digits(year_number / 100, out);
  write_two_digits(year_number % 100, out + 2);
  out[4] = '-';
  write_two_digits(static_cast<unsigned>(date.month()), out + 5);
  out[7] = '-';
  write_two_digits(static_cast<unsigned>(date.day()), out + 8);
  out[10] = ' ';
  write_two_digits(second_of_day / 3600, out + 11);
  out[13] = ':';
  write_two_digits(second_of_day / 60 % 60, out + 14);
  out[16] = ':';
  write_two_digits(second_of_day % 60, out + 17);
}

std::string stamp_text(const time_value& time) {
  std::string text(time_stamp_length, ' ');
  write_stamp_text(time, text.data());
  return text;
}

std::optional<time_value> time_of_stamp(std::string_view stamp, std::int32_t utc_offset_seconds) {
  using namespace std::chrono;
  if (stamp.size() != time_stamp_length) return std::nullopt;
  unsigned fields[6] = {};
  const std::size_t starts[6] = {0, 5, 8, 11, 14, 17};
  const std::size_t widths[6] = {4, 2, 2, 2, 2, 2};
  for (std::size_t i = 0; i < 6; ++i) {
    for (std::size_t j = 0; j < widths[i]; ++j) {
      const char c = stamp[starts[i] + j];
      if (c < '0' || c > '9') return std::nullopt;
      fields[i] = fields[i] * 10 + static_cast<unsigned>(c - '0');
    }
  }
  if (stamp[4] != '-' || stamp[7] != '-' || stamp[10] != ' ' || stamp[13] != ':' ||
      stamp[16] != ':')
    return std::nullopt;
  const year_month_day date{year{static_cast<int>(fields[0])}, month{fields[1]}, day{fields[2]}};
  if (!date.ok() || fields[3] > 23 || fields[4] > 59 || fields[5] > 59) return std::nullopt;
  const std::int64_t local = sys_days{date}.time_since_epoch().count() * seconds_per_day +
                             fields[3] * 3600 + fields[4] * 60 + fields[5];
  return time_value{local - utc_offset_seconds, utc_offset_seconds};
}

std::string file_stamp_text(const time_value& time) {
  char stamp[time_stamp_length];
  write_stamp_text(time, stamp);
  std::string text;
  for (const char c : std::string_view(stamp, time_stamp_length)) {
    if (c >= '0' && c <= '9') text += c;
    if (c == ' ') text += '-';
  }
  return text;
}

}  // namespace quorvel
