// The program put together: the main window, the tray keeper, the options window, the launch
// options and the hand-over from later launches.
#pragma once

#include "app/command_line.h"
#include "app/program_history.h"
#include "desktop/launch_handover.h"
#include "desktop/run_host.h"
#include "ui/main_window.h"
#include "ui/options_window.h"
#include "ui/tray_keeper.h"
#include "widgets/caret_rest.h"

#include <QObject>

#include <memory>

class QAction;

namespace quorvel {

struct program_setup_options {
  std::string settings_file;  // settings_path() in the program
  run_host_setup host;
  options_window_setup options;
  // How long --tray waits for a panel with a tray before the window comes up minimised.
  int tray_wait_ms = 30000;
  std::string history_file;  // history_path() beside the settings file; "" keeps no history
};

// The set-up of the installed program: its settings file, prober, autostart entry and path.
program_setup_options program_setup_for_launch();

class program : public QObject {
  Q_OBJECT
public:
  // `handover` has offered this launch and kept the socket if it listens on it.
  program(program_setup_options setup, launch_options launch, launch_handover* handover);
  ~program() override;

  run_host& host();
  main_window& window();
  tray_keeper& keeper();
  program_history* history();  // none when the setup names no history file
  // What this copy was started with; --start --tray is the autostart entry's way at login.
  const launch_options& launched_with() const;
  // Opens win_options (one at most).
  void show_options();
  // SIGTERM (a logout or shutdown that ends the program): the run ends as 注销或关机, then the
  // program quits.
  void end_session();
  // A later launch's request; whether this copy takes it (the launch then exits).
  bool take_request(const launch_request& request);

private:
  void add_options_item();
  void wire_interruptions();
  void begin(const launch_options& launch);
  void wait_for_tray(int remaining_ms);
  void start_run();

  program_setup_options setup_;
  launch_options launch_;
  run_host host_;
  caret_rest caret_rest_;
  std::unique_ptr<main_window> window_;
  std::unique_ptr<program_history> history_;
  tray_keeper* keeper_ = nullptr;
  QAction* open_options_ = nullptr;
};

}  // namespace quorvel
