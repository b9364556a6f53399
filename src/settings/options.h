// Every option the program keeps in its settings file: section, key, default and limits in one
// table. The windows read and write their options through it; the key names are the file's.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

struct option_key {
  std::string_view section;
  std::string key;
  std::string_view default_text;
  int lowest = 0;  // a number's limits; both 0 for a text
  int highest = 0;
};

// The record options of a channel (0 gateway, 1 external) and kind (0 high ping, 1 timeout).
enum class record_option_part { start, threshold, ignore_count };

namespace options {

option_key gateway_address();  // pingtest/gway_ip, "192.168.0.1"
// The external hosts offered; the settings keep the index of the one chosen.
inline constexpr std::array<const char*, 2> external_hosts{"baidu.com", "www.qq.com"};
option_key external_host();  // pingtest/outer_ip, an index into external_hosts, 0
// pingtest/gway_pi_start, gway_pi_time (high ping only), gway_pi_num, gway_ou_start, ...
option_key record_option(std::size_t channel, std::size_t kind, record_option_part part);
option_key history_days();  // quorvel/history_days, 0 to 3650, 365; 0 keeps everything
option_key tray_close();    // quorvel/tray_close, 0 or 1, 0

}  // namespace options

// The stored text of `option`, or its default when the key is missing.
std::string read_option(const std::string& path, const option_key& option);
void write_option(const std::string& path, const option_key& option, std::string_view value);
// A number option: the stored whole number held to the limits (one too large for any integer
// gives the nearest limit); the default when the key is missing or holds no whole number.
int read_number_option(const std::string& path, const option_key& option);
int number_option_from_text(std::string_view text, const option_key& option);
// Stores `value` held to the limits.
void write_number_option(const std::string& path, const option_key& option, int value);

}  // namespace quorvel
