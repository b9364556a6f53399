// The headless service's options: the desktop program's settings file (its twelve keys, section
// pingtest, and history_days) plus a section of the service's own, read once at start and again
// on SIGHUP. Unlike the windows, which show whatever the file holds, the service refuses a value
// it would have to guess at: a typo must not silently watch the wrong address.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The service's own section and its keys.
inline constexpr std::string_view service_section = "quorveld";
inline constexpr std::string_view service_external_key = "external";  // any name or address

struct service_record_option {
  bool enabled = false;
  int threshold_ms = 0;  // high ping only
  int ignore_count = 0;
};

struct service_options {
  std::string gateway;
  std::string external;
  // By channel (0 gateway, 1 external) and kind (0 high ping, 1 timeout).
  std::array<std::array<service_record_option, 2>, 2> records{};
  int history_days = 0;
};

struct service_options_reading {
  service_options options;
  std::vector<std::string> notes;     // what was left at its default, and why
  std::vector<std::string> refusals;  // the service must not start (or reload) on these
};

// Reads `path`; a missing or unreadable file gives the defaults with a note.
service_options_reading read_service_options(const std::string& path);

}  // namespace quorvel
