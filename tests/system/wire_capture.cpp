#include "wire_capture.h"

#include "stamped_receive.h"

#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip_icmp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace quorvel::testing {
namespace {

constexpr std::size_t ip_header_min_size = 20;
constexpr std::size_t icmp_header_size = 8;

std::uint16_t get_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

wire_capture::wire_capture() {
  fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_IP));
  if (fd_ < 0) {
    failure_ = std::string("capture: packet socket: ") + std::strerror(errno);
    return;
  }
  const int on = 1;
  const int buffer_size = 4 << 20;
  sockaddr_ll loopback{};
  loopback.sll_family = AF_PACKET;
  loopback.sll_protocol = htons(ETH_P_IP);
  loopback.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
  // Loopback shows each packet twice, leaving and arriving; arrival is stamped where the
  // receiving socket's stamp is taken. The queue holds a flood's packets until they are read,
  // beyond net.core.rmem_max where we may.
  if (setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
      setsockopt(fd_, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on) != 0 ||
      (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer_size, sizeof buffer_size) != 0 &&
       setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size) != 0) ||
      bind(fd_, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) != 0) {
    failure_ = std::string("capture: set-up: ") + std::strerror(errno);
    close(fd_);
    fd_ = -1;
  }
}

wire_capture::~wire_capture() {
  if (fd_ >= 0) close(fd_);
}

void wire_capture::read_queued() {
  for (;;) {
    std::array<std::uint8_t, 2048> packet;
    const std::optional<stamped_datagram> received = receive_stamped(fd_, packet);
    if (!received) return;
    const std::int64_t stamp = received->stamp_ns.value_or(0);
    const std::size_t length = received->size;
    if (length < ip_header_min_size || (packet[0] >> 4) != 4 || packet[9] != IPPROTO_ICMP) continue;
    const std::size_t header_size = std::size_t{packet[0] & 0x0fu} * 4;
    if (length < header_size + icmp_header_size) continue;
    const std::uint8_t* icmp = packet.data() + header_size;
    if (icmp[0] != ICMP_ECHO && icmp[0] != ICMP_ECHOREPLY) continue;
    const std::size_t end = std::min<std::size_t>(length, get_u16(packet.data() + 2));
    if (end < header_size + icmp_header_size) continue;
    echo_packet seen{
        stamp,
        0,
        0,
        icmp[0],
        get_u16(icmp + 4),
        get_u16(icmp + 6),
        std::vector<std::uint8_t>(icmp + icmp_header_size, icmp + (end - header_size))};
    std::memcpy(&seen.source, packet.data() + 12, 4);
    std::memcpy(&seen.destination, packet.data() + 16, 4);
    seen_.push_back(seen);
  }
}

std::optional<std::int64_t> wire_capture::round_trip_ns(std::uint32_t target,
                                                        std::uint16_t identifier,
                                                        std::uint16_t sequence) {
  read_queued();
  const echo_packet* request = nullptr;
  for (const echo_packet& packet : seen_) {
    if (packet.identifier != identifier || packet.sequence != sequence) continue;
    if (request == nullptr && packet.type == ICMP_ECHO && packet.destination == target)
      request = &packet;
    else if (request != nullptr && packet.type == ICMP_ECHOREPLY && packet.source == target &&
             packet.payload == request->payload)
      return packet.stamp_ns - request->stamp_ns;
  }
  return std::nullopt;
}

bool matches_wire(std::int32_t result, std::int64_t wire_ns) {
  const std::int64_t wire_ms = wire_ns / 1'000'000;
  return wire_ns >= 0 && result >= wire_ms && result <= wire_ms + 1;
}

}  // namespace quorvel::testing
