// The program's command line: its own options, and Qt's, which QApplication takes afterwards.
// Parsed before the application object exists, so --help and --version need no display.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

struct launch_options {
  bool start = false;  // --start: begin a test once the window is up
  bool tray = false;   // --tray: start hidden in the system tray
};

struct command_line {
  enum class outcome { run, exit };
  outcome what = outcome::run;
  launch_options options;
  QString platform;  // -platform's value: a display is then not needed
  int exit_code = 0;
  QString output;  // for stdout: the help or version text
  QString error;   // for stderr
};

// `arguments` as in argv, the program's name first.
command_line parse_command_line(const QStringList& arguments);

// argv as text, in the locale's encoding.
QStringList arguments_of(int argc, char** argv);

}  // namespace quorvel
