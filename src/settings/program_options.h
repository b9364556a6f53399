// The program's own options in ini.ini, section "quorvel" (the "pingtest" keys belong to the
// main window): each key with its default and limits in one table.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::string_view program_section = "quorvel";

struct integer_option {
  std::string_view key;
  int default_value;
  int minimum;
  int maximum;
};

// Closing the main window hides it in the tray (1) instead of ending the program (0).
inline constexpr integer_option tray_close_option{"tray_close", 0, 0, 1};
// Runs older than this many days are removed from the history; 0 keeps everything.
inline constexpr integer_option history_days_option{"history_days", 365, 0, 3650};

// The stored value, held to the limits; the default when the key is missing or not a number.
int read_option(const std::string& settings_file, const integer_option& option);

// Stores `value`, held to the limits.
void write_option(const std::string& settings_file, const integer_option& option, int value);

}  // namespace quorvel
