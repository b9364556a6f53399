// The desktop's autostart entry that starts the program at login, running a test from the tray:
// $XDG_CONFIG_HOME/autostart/quorvel.desktop (by default ~/.config/autostart).
#pragma once

#include "settings/settings_file.h"

#include <string>
#include <string_view>

namespace quorvel::autostart {

// The arguments the entry starts the program with.
inline constexpr std::string_view login_arguments = "--start --tray";

// Where the entry lives for this environment; "" when there is no configuration folder.
std::string entry_path(const settings_environment& environment);

// One argument of an Exec line, quoted where desktop entry files require it.
// The result is still to be escaped as a string value (string_value).
std::string quoted_argument(std::string_view argument);

// A string value of a desktop entry: backslash, newline, tab and carriage return escaped.
std::string string_value(std::string_view text);

// The whole entry for the program at `program_path` (absolute).
std::string entry_text(const std::string& program_path);

// Whether an entry at `path` exists and the desktop would start it: one with Hidden=true or
// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group is switched off.
bool in_effect(const std::string& path);

// Writes the entry (making its folder), replacing whatever is there; false when it cannot.
bool enable(const std::string& path, const std::string& program_path);

// Removes the entry; true when none is left.
bool disable(const std::string& path);

}  // namespace quorvel::autostart
