// Stops the whole test process, every thread, for some seconds, as `kill -STOP` and `kill -CONT`
// from outside would.
#pragma once

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::testing {

inline bool stop_this_process_for(unsigned seconds) {
  const pid_t self = ::getpid();
  const pid_t helper = ::fork();
  if (helper < 0) return false;
  if (helper == 0) {
    // Only async-signal-safe calls in the child of a threaded process.
    ::kill(self, SIGSTOP);
    ::sleep(seconds);
    ::kill(self, SIGCONT);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(helper, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quorvel::testing
