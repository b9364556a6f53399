// One ICMP echo request to one IPv4 target, and its round-trip time: on a channel's own echo
// socket, or on pooled ones from any thread; and whether echo requests can be sent at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Lets another thread end a waiting probe at once. Thread-safe; cancel() may be called any time.
class probe_cancel {
public:
  probe_cancel();
  ~probe_cancel();
  probe_cancel(const probe_cancel&) = delete;
  probe_cancel& operator=(const probe_cancel&) = delete;

  void cancel();
  bool cancelled() const;
  int wake_fd() const;  // becomes readable once cancel() was called; for poll()

private:
  struct state;
  std::unique_ptr<state> state_;
};

// One channel's probes: one ICMP socket, opened at the first probe and kept while it works
// (opened anew at the next probe after it failed), so that a probe costs a send and a wait.
// Probes on one echo socket run one at a time: it is used by one thread at a time.
class echo_socket {
public:
  echo_socket();
  ~echo_socket();
  echo_socket(const echo_socket&) = delete;
  echo_socket& operator=(const echo_socket&) = delete;

  // Round-trip time in whole milliseconds (0 or more), or -1 for no answer of any kind; -1 at
  // once when `cancel` (if given) fires. The host is resolved at every probe.
  std::int32_t probe(std::string_view host_text, int timeout_ms,
                     const probe_cancel* cancel = nullptr);

private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// The same from any thread, on echo sockets shared by the process: each call uses one that no other
// call is using at the time, the one its thread used last where it can.
std::int32_t pooled_echo_probe(std::string_view host_text, int timeout_ms = 10000);
std::int32_t pooled_echo_probe(std::string_view host_text, int timeout_ms,
                               const probe_cancel& cancel);

// Which socket the probes use, the unprivileged kind first. Tried again at every check until one
// kind has worked; that kind is then kept for the rest of the process.
enum class echo_socket_kind { none, datagram, raw };

// One way to allow echo requests: a whole shell command and what the user should know about it.
struct echo_fix {
  std::string command;
  std::string note;
};

// Whether echo requests can be sent at all; if not, why (in Chinese) and how to fix it.
struct echo_availability {
  bool available = false;
  echo_socket_kind kind = echo_socket_kind::none;
  std::string reason;  // empty when available
  std::vector<echo_fix> fixes;
};
echo_availability check_echo_available();

}  // namespace quorvel
