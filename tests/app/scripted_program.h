// The program put together inside the test's own process, its probes answered by a result
// script: its options and autostart entry in the test's folder, and no history unless a history
// file is given.
#pragma once

#include "../ui/gui_driving.h"
#include "app/program.h"
#include "desktop/session_watch.h"

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <utility>

namespace quorvel::testing {

inline std::unique_ptr<program> scripted_program(const QTemporaryDir& folder,
                                                 const std::shared_ptr<result_script>& script,
                                                 launch_options options, int tray_wait_ms,
                                                 std::string history_file = {}) {
  const std::string settings_file = folder.filePath("ini.ini").toStdString();
  program_setup_options setup;
  setup.settings_file = settings_file;
  setup.host = {result_script::prober(script),
                {},
                session_watch::system_bus_address(),
                desktop_notifier::session_bus_address()};
  setup.options = {settings_file,
                   folder.filePath("autostart/quorvel.desktop").toStdString(),
                   "/usr/bin/quorvel",
                   {}};
  setup.tray_wait_ms = tray_wait_ms;
  setup.history_file = std::move(history_file);
  return std::make_unique<program>(std::move(setup), options, nullptr);
}

}  // namespace quorvel::testing
