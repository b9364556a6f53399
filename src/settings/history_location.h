// Where the run history lives and how long it is kept. The history is data the user keeps and
// carries, so it sits beside a portable copy's ini.ini and otherwise in the user's data folder.
#pragma once

#include "settings/settings_file.h"

#include <string>
#include <string_view>

namespace quorvel {

struct history_environment {
  settings_environment settings;
  std::string xdg_data_home;  // $XDG_DATA_HOME as set, possibly empty
};

history_environment current_history_environment();

// "history.sqlite" beside `settings_file` when that is the program's own folder (the portable
// case) and the folder may be written; else $XDG_DATA_HOME/quorvel/history.sqlite (default
// ~/.local/share/quorvel), whose missing folders are made with mode 0700.
std::string history_path_for(const history_environment& environment,
                             const std::string& settings_file);

// history_path_for the running program beside its settings file.
std::string history_path(const std::string& settings_file);

// Days a run is kept (key history_days of section quorvel), 0 to 3650, 0 keeping every run; a
// missing or unreadable value gives 365, one out of range the nearest limit.
int history_days(const std::string& settings_file);
int history_days_from_text(std::string_view text);

}  // namespace quorvel
