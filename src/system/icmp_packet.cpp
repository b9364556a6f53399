#include "system/icmp_packet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace quorvel {

namespace {

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void write_u16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// As stored, so that it compares with addresses in network byte order.
std::uint32_t read_address(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t address;
  std::memcpy(&address, bytes.data() + at, sizeof address);
  return address;
}

// The header of an IPv4 datagram carrying ICMP, checked against the bytes that hold it.
struct ip_header {
  std::size_t size = 0;
  std::uint32_t source = 0;
  std::uint32_t destination = 0;
};

std::optional<ip_header> read_ip_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < ip_header_min_size || (bytes[0] >> 4) != 4 || bytes[9] != ip_protocol_icmp)
    return std::nullopt;
  const std::size_t size = std::size_t{bytes[0] & 0x0fu} * 4;
  if (size < ip_header_min_size || size > bytes.size()) return std::nullopt;
  return ip_header{size, read_address(bytes, 12), read_address(bytes, 16)};
}

// Type, code, identifier and sequence; a quote may hold no more of our request than that.
bool carries_our_numbers(std::span<const std::uint8_t> message, std::uint8_t type,
                         const echo_request& request) {
  return message.size() >= icmp_header_size && message[0] == type && message[1] == 0 &&
         read_u16(message, 4) == request.identifier && read_u16(message, 6) == request.sequence;
}

bool is_our_reply(std::span<const std::uint8_t> message, const echo_request& request) {
  return carries_our_numbers(message, icmp_echo_reply, request) &&
         message.size() == echo_request_size &&
         std::equal(request.payload.begin(), request.payload.end(),
                    message.begin() + icmp_header_size);
}

bool ends_the_journey(std::uint8_t type, std::uint8_t code) {
  return (type == icmp_unreachable && code != icmp_unreachable_source_route) ||
         type == icmp_time_exceeded || type == icmp_parameter_problem;
}

// No host sends from 0.0.0.0/8 or from a multicast, reserved or broadcast address.
bool can_be_a_host(std::uint32_t address) {
  const std::uint32_t first_octet = ntohl(address) >> 24;
  return first_octet != 0 && first_octet < 224;
}

// Routers on the way and the target report; a refused protocol or port only the target can know.
bool sent_from_the_path(std::uint8_t type, std::uint8_t code, std::uint32_t sender,
                        std::uint32_t target) {
  if (!can_be_a_host(sender)) return false;
  const bool target_only = type == icmp_unreachable &&
                           (code == icmp_unreachable_protocol || code == icmp_unreachable_port);
  return !target_only || sender == target;
}

// The quoted total length is the original one, which the quote may cut short: it is not used.
bool quotes_our_request(std::span<const std::uint8_t> report, const echo_request& request) {
  const auto quoted = report.subspan(icmp_header_size);
  const auto header = read_ip_header(quoted);
  return header && header->destination == request.target &&
         carries_our_numbers(quoted.subspan(header->size), icmp_echo, request);
}

}  // namespace

std::array<std::uint8_t, echo_request_size> echo_request_bytes(const echo_request& request) {
  std::array<std::uint8_t, echo_request_size> bytes{icmp_echo, 0};
  write_u16(bytes, 4, request.identifier);
  write_u16(bytes, 6, request.sequence);
  std::copy(request.payload.begin(), request.payload.end(), bytes.begin() + icmp_header_size);
  write_u16(bytes, 2, internet_checksum(bytes));
  return bytes;
}

std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += read_u16(bytes, i);
  if (bytes.size() % 2 == 1) sum += bytes.back() << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

icmp_verdict judge_ip_datagram(std::span<const std::uint8_t> datagram,
                               const echo_request& request) {
  const auto header = read_ip_header(datagram);
  if (!header) return icmp_verdict::unrelated;
  const std::size_t total_size = read_u16(datagram, 2);
  if (total_size < header->size + icmp_header_size || total_size > datagram.size())
    return icmp_verdict::unrelated;
  const auto message = datagram.subspan(header->size, total_size - header->size);
  icmp_verdict verdict = icmp_verdict::unrelated;
  if (header->source == request.target && is_our_reply(message, request))
    verdict = icmp_verdict::reply;
  else if (ends_the_journey(message[0], message[1]) &&
           sent_from_the_path(message[0], message[1], header->source, request.target) &&
           quotes_our_request(message, request))
    verdict = icmp_verdict::error;
  return verdict != icmp_verdict::unrelated && internet_checksum(message) == 0
             ? verdict
             : icmp_verdict::unrelated;
}

icmp_verdict judge_icmp_message(std::span<const std::uint8_t> message, std::uint32_t source,
                                const echo_request& request) {
  return source == request.target && is_our_reply(message, request) ? icmp_verdict::reply
                                                                    : icmp_verdict::unrelated;
}

icmp_verdict judge_queued_report(const error_queue_report& report,
                                 std::span<const std::uint8_t> quoted,
                                 const echo_request& request) {
  return ends_the_journey(report.type, report.code) &&
                 sent_from_the_path(report.type, report.code, report.sender, request.target) &&
                 report.destination == request.target &&
                 carries_our_numbers(quoted, icmp_echo, request)
             ? icmp_verdict::error
             : icmp_verdict::unrelated;
}

}  // namespace quorvel
