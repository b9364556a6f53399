#include "desktop/termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace quorvel {

namespace {

int signal_pipe[2] = {-1, -1};

void write_to_pipe(int signal_number) {
  const int saved = errno;
  const char byte = static_cast<char>(signal_number);
  [[maybe_unused]] const auto written = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

termination_signals::termination_signals(std::function<void(int)> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(signal_pipe[0], bytes, sizeof bytes)) > 0) {
      for (ssize_t i = 0; i < count; ++i)
        if (on_signal_) on_signal_(static_cast<unsigned char>(bytes[i]));
    }
  });
  struct sigaction action {};
  action.sa_handler = write_to_pipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : std::array{SIGTERM, SIGHUP, SIGINT})
    ::sigaction(signal_number, &action, nullptr);
}

termination_signals::~termination_signals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (const int signal_number : std::array{SIGTERM, SIGHUP, SIGINT})
    ::sigaction(signal_number, &action, nullptr);
}

}  // namespace quorvel
