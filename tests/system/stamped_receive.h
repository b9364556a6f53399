// One datagram read from a socket that has SO_TIMESTAMPNS on, with the kernel's receive stamp:
// the responder and the packet capture both time what they read by it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quorvel::testing {

struct stamped_datagram {
  std::size_t size = 0;
  std::optional<std::int64_t> stamp_ns;  // CLOCK_REALTIME, when the kernel gave one
};

// Nothing when no datagram is queued (a non-blocking socket) or the read failed.
std::optional<stamped_datagram> receive_stamped(int fd, std::span<std::uint8_t> buffer);

}  // namespace quorvel::testing
