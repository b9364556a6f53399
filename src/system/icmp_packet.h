// ICMP echo messages as bytes: the request a probe sends, and what a received message means for
// it. No sockets and no clocks, so that every shape of packet can be tried without a network.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

// The ICMP types that concern an echo request.
inline constexpr std::uint8_t icmp_echo_reply = 0;
inline constexpr std::uint8_t icmp_unreachable = 3;
inline constexpr std::uint8_t icmp_source_quench = 4;
inline constexpr std::uint8_t icmp_redirect = 5;
inline constexpr std::uint8_t icmp_echo = 8;
inline constexpr std::uint8_t icmp_time_exceeded = 11;
inline constexpr std::uint8_t icmp_parameter_problem = 12;

inline constexpr std::size_t icmp_header_size = 8;  // our requests carry nothing after it
inline constexpr std::size_t ip_header_min_size = 20;
inline constexpr std::uint8_t ip_protocol_icmp = 1;

// What a probe sent: the fields that its reply, or a report about it, must carry.
struct echo_request {
  std::uint32_t target = 0;  // IPv4 address in network byte order, as in sockaddr_in
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
};

// The request as sent, checksum included.
std::array<std::uint8_t, icmp_header_size> echo_request_bytes(const echo_request& request);

std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes);

// What a received message means for a request: its reply, a report that it will get no answer
// (unreachable, time exceeded, parameter problem), or neither. A redirect or a source quench is
// sent while the request is still forwarded, so that its reply may yet come: neither.
enum class icmp_verdict { unrelated, reply, error };

// A datagram as a raw ICMP socket delivers it: IP header, then the ICMP message. The kernel hands
// a raw socket what arrived, unchecked, so a reply or report also needs a right checksum. A report
// quotes our request's IP header and at least its first 8 bytes.
icmp_verdict judge_ip_datagram(std::span<const std::uint8_t> datagram, const echo_request& request);

// A datagram as an ICMP datagram socket delivers it: the ICMP message alone, from `source` (the
// sender that recvmsg gives). The kernel checked it; reports come through the error queue.
icmp_verdict judge_icmp_message(std::span<const std::uint8_t> message, std::uint32_t source,
                                const echo_request& request);

// A report from an ICMP datagram socket's error queue: its ICMP type, the address the reported
// request went to (network byte order), and that request as quoted, from its ICMP header on.
icmp_verdict judge_queued_report(std::uint8_t type, std::uint32_t destination,
                                 std::span<const std::uint8_t> quoted, const echo_request& request);

}  // namespace quorvel
