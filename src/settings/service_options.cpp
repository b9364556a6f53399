#include "settings/service_options.h"

#include "settings/options.h"
#include "settings/settings_file.h"
#include "settings/settings_file_store.h"
#include "text/conversions.h"

#include <algorithm>
#include <charconv>

namespace quorvel {

namespace {

// The keys a file may hold in each section the service reads.
struct known_section {
  std::string_view name;
  std::vector<std::string> keys;
};

std::vector<known_section> known_sections() {
  std::vector<std::string> desktop{options::gateway_address().key, options::external_host().key};
  for (std::size_t channel = 0; channel < 2; ++channel)
    for (std::size_t kind = 0; kind < 2; ++kind)
      for (const auto part : {record_option_part::start, record_option_part::threshold,
                              record_option_part::ignore_count})
        if (kind == 0 || part != record_option_part::threshold)
          desktop.push_back(options::record_option(channel, kind, part).key);
  return {{settings_section, desktop},
          {options::history_days().section, {options::history_days().key}},
          {service_section, {std::string(service_external_key)}}};
}

// "[section] key", built by appending: GCC 12 at -O2 warns wrongly of an overlap in
// "[" + std::string(...).
std::string where(std::string_view section, std::string_view key) {
  std::string text = "[";
  text.append(section).append("] ").append(key);
  return text;
}

std::string where(const option_key& option) { return where(option.section, option.key); }

class reader {
public:
  explicit reader(const std::string& path) : path_(path) {}

  // A whole number within the option's limits, else a refusal that names the key, the value and
  // the range; the default when the key is missing.
  int number(const option_key& option) {
    const std::string text = trim_text(read_option(path_, option));
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty() &&
        value >= option.lowest && value <= option.highest)
      return value;
    reading.refusals.push_back(where(option) + " = \"" + text + "\"：应为 " +
                               int_to_text(option.lowest) + " 到 " + int_to_text(option.highest) +
                               " 之间的整数");
    return text_to_int(option.default_text);
  }

  std::string text(std::string_view section, std::string_view key, std::string_view fallback) {
    return trim_text(read_setting(path_, section, key, fallback));
  }

  void note_unknown_keys() {
    for (const known_section& section : known_sections()) {
      for (const std::string& key : setting_keys(path_, section.name)) {
        if (std::find(section.keys.begin(), section.keys.end(), key) == section.keys.end())
          reading.notes.push_back(where(section.name, key) + "：未知的设置，已忽略");
      }
    }
  }

  service_options_reading reading;

private:
  const std::string& path_;
};

}  // namespace

service_options_reading read_service_options(const std::string& path) {
  reader read(path);
  const settings_store::file_state state = settings_store::load(path).state;
  if (state == settings_store::file_state::missing)
    read.reading.notes.push_back("设置文件 " + path + " 不存在，使用默认设置");
  if (state == settings_store::file_state::unreadable)
    read.reading.notes.push_back("设置文件 " + path + " 无法读取，使用默认设置");
  service_options& options = read.reading.options;
  options.gateway = read.text(settings_section, options::gateway_address().key,
                              options::gateway_address().default_text);
  if (options.gateway.empty()) read.reading.refusals.push_back("局域网网关不能为空！");
  const std::vector<std::string> keys = setting_keys(path, settings_section);
  if (state == settings_store::file_state::loaded &&
      std::find(keys.begin(), keys.end(), options::gateway_address().key) == keys.end())
    read.reading.notes.push_back(where(options::gateway_address()) + " 未设置，使用默认的 " +
                                 options.gateway);
  const int host_index = read.number(options::external_host());
  options.external = read.text(service_section, service_external_key,
                               options::external_hosts.at(static_cast<std::size_t>(host_index)));
  for (std::size_t channel = 0; channel < 2; ++channel) {
    for (std::size_t kind = 0; kind < 2; ++kind) {
      service_record_option& record = options.records[channel][kind];
      record.enabled =
          read.number(options::record_option(channel, kind, record_option_part::start)) != 0;
      record.ignore_count =
          read.number(options::record_option(channel, kind, record_option_part::ignore_count));
      if (kind == 0)
        record.threshold_ms =
            read.number(options::record_option(channel, kind, record_option_part::threshold));
    }
  }
  options.history_days = read.number(options::history_days());
  read.note_unknown_keys();
  return read.reading;
}

}  // namespace quorvel
