// The two kinds of ICMP socket that echo probes can use, as one table of what differs between
// them, and the kind this process is allowed to open.
#pragma once

#include "system/echo_socket.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvel {

struct echo_socket_operations {
  echo_socket_kind kind;
  // A new socket of the kind, or -1 with errno.
  int (*open)();
  // The identifier that the socket's requests carry, on a new socket: chosen by us at random, or
  // set by the kernel; nullopt when it could not be had.
  std::optional<std::uint16_t> (*take_identifier)(int fd);
  // Keeps out in the kernel what cannot concern the request about to be sent; called before each
  // request. False when that failed.
  bool (*select_messages)(int fd, std::uint16_t identifier, std::uint16_t sequence);
  // Whether a received datagram starts with its IP header, or is the ICMP message alone.
  bool ip_header_received;
  // Whether reports about our requests arrive in the error queue (IP_RECVERR), or as datagrams.
  bool reports_in_error_queue;
};

// In the order they are tried: the kind that needs no privilege first.
inline constexpr std::size_t echo_socket_kind_count = 2;
extern const std::array<echo_socket_operations, echo_socket_kind_count> echo_socket_table;

struct echo_socket_choice {
  const echo_socket_operations* usable = nullptr;         // none while no kind could be opened
  std::array<int, echo_socket_kind_count> open_errors{};  // errno of each kind's last failure

  echo_socket_kind kind() const { return usable ? usable->kind : echo_socket_kind::none; }
  int open_error(echo_socket_kind kind) const;
};

// Which kind the system lets us open. Asked again while none has worked, so that a fix the user
// makes meanwhile (a wider ping_group_range) counts at once; kept once one has worked.
echo_socket_choice chosen_echo_socket();

// Unpredictable bytes from the kernel, for the fields of a request that a forger must not guess.
void fill_random(std::span<std::uint8_t> bytes);
std::uint16_t random_u16();

}  // namespace quorvel
