#include "settings/history_location.h"

#include "settings/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "settings/settings_file_store.h"

namespace quorvel {

namespace {

constexpr std::string_view file_name = "history.sqlite";

bool is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string in_folder(const std::string& folder, std::string_view name) {
  return (folder == "/" ? std::string() : folder) + "/" + std::string(name);
}

void make_folders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) return;
  }
}

bool portable(const history_environment& environment, const std::string& settings_file) {
  const std::string& program_folder = environment.settings.program_folder;
  return is_absolute(program_folder) &&
         settings_store::folder_of(settings_file) == program_folder &&
         settings_store::may_write_folder(program_folder);
}

}  // namespace

history_environment current_history_environment() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  return {current_settings_environment(), data_home != nullptr ? data_home : ""};
}

std::string history_path_for(const history_environment& environment,
                             const std::string& settings_file) {
  if (portable(environment, settings_file))
    return in_folder(environment.settings.program_folder, file_name);
  std::string data_home = environment.xdg_data_home;  // relative: to be ignored
  if (!is_absolute(data_home)) {
    if (!is_absolute(environment.settings.home))  // nowhere better: beside the settings
      return in_folder(settings_store::folder_of(settings_file), file_name);
    data_home = in_folder(environment.settings.home, ".local/share");
  }
  const std::string folder = in_folder(data_home, "quorvel");
  make_folders(folder);
  return in_folder(folder, file_name);
}

std::string history_path(const std::string& settings_file) {
  return history_path_for(current_history_environment(), settings_file);
}

int history_days_from_text(std::string_view text) {
  return number_option_from_text(text, options::history_days());
}

int history_days(const std::string& settings_file) {
  return read_number_option(settings_file, options::history_days());
}

}  // namespace quorvel
