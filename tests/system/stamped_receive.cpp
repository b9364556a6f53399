#include "stamped_receive.h"

#include <sys/socket.h>
#include <time.h>

#include <array>
#include <cstring>

namespace quorvel::testing {

std::optional<stamped_datagram> receive_stamped(int fd, std::span<std::uint8_t> buffer) {
  alignas(cmsghdr) std::array<char, 256> control;
  iovec io{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  const ssize_t size = recvmsg(fd, &message, 0);
  if (size < 0) return std::nullopt;
  stamped_datagram received{static_cast<std::size_t>(size), std::nullopt};
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec ts;
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      received.stamp_ns = std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
    }
  }
  return received;
}

}  // namespace quorvel::testing
