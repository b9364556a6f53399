#include "settings/program_options.h"

#include "settings/settings_file.h"

#include <algorithm>
#include <charconv>

namespace quorvel {

int read_option(const std::string& settings_file, const integer_option& option) {
  const std::string text = read_setting(settings_file, program_section, option.key, "");
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return option.default_value;
  return static_cast<int>(std::clamp<long>(value, option.minimum, option.maximum));
}

void write_option(const std::string& settings_file, const integer_option& option, int value) {
  write_setting(settings_file, program_section, option.key,
                std::to_string(std::clamp(value, option.minimum, option.maximum)));
}

}  // namespace quorvel
