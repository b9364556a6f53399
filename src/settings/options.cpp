#include "settings/options.h"

#include "settings/high_ping_threshold.h"
#include "settings/settings_file.h"
#include "text/conversions.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace quorvel {

namespace {

constexpr std::string_view program_section = "quorvel";
constexpr std::array<const char*, 2> channel_key_prefixes{"gway", "outer"};
constexpr std::array<const char*, 2> kind_key_infixes{"pi", "ou"};

// The threshold's default as the settings file holds it.
std::string_view default_threshold_text() {
  static const std::string text = int_to_text(default_high_ping_threshold_ms);
  return text;
}

}  // namespace

namespace options {

option_key gateway_address() { return {settings_section, "gway_ip", "192.168.0.1"}; }

option_key external_host() {
  return {settings_section, "outer_ip", "0", 0, static_cast<int>(external_hosts.size()) - 1};
}

option_key record_option(std::size_t channel, std::size_t kind, record_option_part part) {
  std::string key = std::string(channel_key_prefixes.at(channel)) + "_" + kind_key_infixes.at(kind);
  switch (part) {
    case record_option_part::start:
      return {settings_section, key + "_start", "0", 0, 1};
    case record_option_part::threshold:
      return {settings_section, key + "_time", default_threshold_text(),
              least_high_ping_threshold_ms, 99999};
    case record_option_part::ignore_count:
      return {settings_section, key + "_num", "0", 0, 9};
  }
  return {};
}

option_key history_days() { return {program_section, "history_days", "365", 0, 3650}; }

option_key tray_close() { return {program_section, "tray_close", "0", 0, 1}; }

}  // namespace options

std::string read_option(const std::string& path, const option_key& option) {
  return read_setting(path, option.section, option.key, option.default_text);
}

int number_option_from_text(std::string_view text, const option_key& option) {
  const int fallback = text_to_int(option.default_text);
  long long number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc::result_out_of_range)
    return text.starts_with('-') ? option.lowest : option.highest;
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return fallback;
  return static_cast<int>(std::clamp<long long>(number, option.lowest, option.highest));
}

int read_number_option(const std::string& path, const option_key& option) {
  return number_option_from_text(read_option(path, option), option);
}

void write_number_option(const std::string& path, const option_key& option, int value) {
  write_option(path, option, int_to_text(std::clamp(value, option.lowest, option.highest)));
}

void write_option(const std::string& path, const option_key& option, std::string_view value) {
  write_setting(path, option.section, option.key, value);
}

}  // namespace quorvel
