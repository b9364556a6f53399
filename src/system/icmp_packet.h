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

inline constexpr std::size_t icmp_header_size = 8;
// Random bytes after the header that a reply must bring back unchanged: the identifier and the
// sequence number alone can be guessed.
inline constexpr std::size_t echo_payload_size = 16;
inline constexpr std::size_t echo_request_size = icmp_header_size + echo_payload_size;
inline constexpr std::size_t ip_header_min_size = 20;
inline constexpr std::uint8_t ip_protocol_icmp = 1;

// What a probe sent: the fields that its reply, or a report about it, must carry.
struct echo_request {
  std::uint32_t target = 0;  // IPv4 address in network byte order, as in sockaddr_in
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  std::array<std::uint8_t, echo_payload_size> payload{};
};

// The request as sent, checksum included.
std::array<std::uint8_t, echo_request_size> echo_request_bytes(const echo_request& request);

std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes);

// What a received message means for a request: its reply (our identifier, sequence and payload,
// exactly), a report that it will get no answer (unreachable, time exceeded, parameter problem),
// or neither. A redirect or a source quench is sent while the request is still forwarded, so that
// its reply may yet come: neither; nor a failed source route, as our requests name no route.
// A report counts only from an address on the request's path: a router or the target, and only
// the target for a refused protocol or port, which no router speaks for.
enum class icmp_verdict { unrelated, reply, error };

inline constexpr std::uint8_t icmp_unreachable_protocol = 2;
inline constexpr std::uint8_t icmp_unreachable_port = 3;
inline constexpr std::uint8_t icmp_unreachable_source_route = 5;

// A datagram as a raw ICMP socket delivers it: IP header, then the ICMP message. The kernel hands
// a raw socket what arrived, unchecked, so a reply or report also needs a right checksum. A report
// quotes our request's IP header and at least its first 8 bytes.
icmp_verdict judge_ip_datagram(std::span<const std::uint8_t> datagram, const echo_request& request);

// A datagram as an ICMP datagram socket delivers it: the ICMP message alone, from `source` (the
// sender that recvmsg gives). The kernel checked it; reports come through the error queue.
icmp_verdict judge_icmp_message(std::span<const std::uint8_t> message, std::uint32_t source,
                                const echo_request& request);

// A report from an ICMP datagram socket's error queue, as the kernel describes it (addresses in
// network byte order).
struct error_queue_report {
  std::uint8_t type = 0;
  std::uint8_t code = 0;
  std::uint32_t sender = 0;       // who sent the report
  std::uint32_t destination = 0;  // where the reported request went
};

// `quoted` is the reported request as quoted, from its ICMP header on.
icmp_verdict judge_queued_report(const error_queue_report& report,
                                 std::span<const std::uint8_t> quoted, const echo_request& request);

}  // namespace quorvel
