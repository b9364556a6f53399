// libFuzzer target of the ICMP packet judge: any bytes as a raw socket's datagram, as a datagram
// socket's message and as an error-queue report, for a request taken from the input. Besides
// reading nothing out of bounds, the paths must agree with each other, and a reply counts for one
// payload alone. Built and run by
// scripts/fuzz-icmp; its corpus, tests/system/icmp_corpus, is replayed by the tests.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "system/icmp_packet.h"

using namespace quorvel;

namespace {

void expect(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "icmp_packet_fuzz: %s\n", what);
  std::abort();
}

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// The payload of every request here: the corpus's replies carry it.
constexpr std::array<std::uint8_t, echo_payload_size> fuzz_payload{
    'q', 'u', 'o', 'r', 'v', 'e', 'l', '-', 'p', 'a', 'y', 'l', 'o', 'a', 'd', '!'};

echo_request with_other_payload(echo_request request) {
  request.payload[request.payload.size() / 2] ^= 0x40;
  return request;
}

// A reply or a report concerns one request alone: not the same one with the next sequence, and a
// reply not one with another payload.
void expect_only_for(std::span<const std::uint8_t> datagram, icmp_verdict raw,
                     const echo_request& request) {
  echo_request next = request;
  ++next.sequence;
  expect(judge_ip_datagram(datagram, next) == icmp_verdict::unrelated,
         "raw datagram taken for two sequence numbers");
  if (raw == icmp_verdict::reply)
    expect(judge_ip_datagram(datagram, with_other_payload(request)) == icmp_verdict::unrelated,
           "raw reply taken for two payloads");
}

// What the raw path took as a reply or a report, the datagram socket's paths take as one too,
// once the kernel's part (the IP headers) is taken off: both mean the same by "ours".
void expect_paths_agree(std::span<const std::uint8_t> datagram, icmp_verdict raw,
                        const echo_request& request) {
  const std::size_t header_size = std::size_t{datagram[0] & 0x0fu} * 4;
  const auto message = datagram.subspan(header_size, read_u16(datagram, 2) - header_size);
  std::uint32_t source;
  std::memcpy(&source, datagram.data() + 12, sizeof source);
  if (raw == icmp_verdict::reply) {
    expect(judge_icmp_message(message, source, request) == icmp_verdict::reply,
           "raw reply not a reply on the datagram path");
    return;
  }
  const auto quote = message.subspan(icmp_header_size);
  const auto quoted_echo = quote.subspan(std::size_t{quote[0] & 0x0fu} * 4);
  const error_queue_report report{message[0], message[1], source, request.target};
  expect(judge_queued_report(report, quoted_echo, request) == icmp_verdict::error,
         "raw report not a report on the error queue");
}

}  // namespace

// The first 8 bytes are the request (target as sent, identifier, sequence; its payload is
// fuzz_payload); the rest is the packet. As an error-queue report the packet is type, code, the
// sender's address and the quote.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  echo_request request;
  request.payload = fuzz_payload;
  std::memcpy(&request.target, data, sizeof request.target);
  request.identifier = read_u16({data, size}, 4);
  request.sequence = read_u16({data, size}, 6);
  // Of its own size on the heap, so that the address sanitizer sees any read past its end.
  const std::vector<std::uint8_t> packet(data + 8, data + size);
  const std::span<const std::uint8_t> bytes(packet);

  const icmp_verdict raw = judge_ip_datagram(bytes, request);
  if (raw != icmp_verdict::unrelated) {
    expect_only_for(bytes, raw, request);
    expect_paths_agree(bytes, raw, request);
    std::vector<std::uint8_t> padded = packet;
    padded.insert(padded.end(), 4, 0xa5);
    expect(judge_ip_datagram(padded, request) == raw, "bytes after the total length counted");
  }
  if (judge_icmp_message(bytes, request.target, request) == icmp_verdict::reply) {
    echo_request next = request;
    ++next.sequence;
    expect(judge_icmp_message(bytes, request.target, next) == icmp_verdict::unrelated,
           "message taken for two sequence numbers");
    expect(judge_icmp_message(bytes, request.target, with_other_payload(request)) ==
               icmp_verdict::unrelated,
           "message taken for two payloads");
  }
  if (packet.size() >= 6) {
    std::uint32_t sender;
    std::memcpy(&sender, packet.data() + 2, sizeof sender);
    const error_queue_report report{packet[0], packet[1], sender, request.target};
    const auto quote = bytes.subspan(6);
    if (judge_queued_report(report, quote, request) == icmp_verdict::error) {
      echo_request next = request;
      ++next.sequence;
      expect(judge_queued_report(report, quote, next) == icmp_verdict::unrelated,
             "report taken for two sequence numbers");
    }
  }
  return 0;
}
