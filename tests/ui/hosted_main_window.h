// A main window over a run host of its own, put together as the program does: the host first, the
// window given it.
#pragma once

#include "desktop/desktop_notifier.h"
#include "desktop/run_host.h"
#include "desktop/session_watch.h"
#include "ui/main_window.h"

#include <functional>
#include <string>
#include <utility>

namespace quorvel {

// Left empty, `prober` answers nothing (every probe is lost) and `check_echo` reports the echo
// facility as available.
struct hosted_window_setup {
  std::string settings_file;
  channel_probe prober;
  std::function<echo_availability()> check_echo;
};

// The host lives in a base, so that it is built before the window and goes after it.
class window_host_holder {
protected:
  explicit window_host_holder(hosted_window_setup& setup)
      : owned_host_({std::move(setup.prober), std::move(setup.check_echo),
                     session_watch::system_bus_address(),
                     desktop_notifier::session_bus_address()}) {}
  run_host owned_host_;
};

class hosted_main_window : private window_host_holder, public main_window {
public:
  explicit hosted_main_window(hosted_window_setup setup)
      : window_host_holder(setup), main_window(owned_host_, setup.settings_file) {}
};

}  // namespace quorvel
