// Echo traffic as the loopback interface carries it: every ICMP echo request and reply that
// arrives on lo, with the kernel's receive stamp, read through a packet socket of our own. Tests
// check the probe's figures against it instead of against anyone's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

class wire_capture {
public:
  wire_capture();  // capturing from here on
  ~wire_capture();
  wire_capture(const wire_capture&) = delete;
  wire_capture& operator=(const wire_capture&) = delete;

  bool running() const { return fd_ >= 0; }
  const std::string& failure() const { return failure_; }

  // From the request to `target` with this identifier and sequence number to the first reply
  // from `target` that carries them back with the request's payload; nullopt when either was not
  // (yet) seen.
  std::optional<std::int64_t> round_trip_ns(std::uint32_t target, std::uint16_t identifier,
                                            std::uint16_t sequence);

private:
  struct echo_packet {
    std::int64_t stamp_ns;
    std::uint32_t source;
    std::uint32_t destination;
    std::uint8_t type;
    std::uint16_t identifier;
    std::uint16_t sequence;
    std::vector<std::uint8_t> payload;
  };

  void read_queued();

  int fd_ = -1;
  std::string failure_;
  std::vector<echo_packet> seen_;
};

// Whether a probe's result is the wire's round trip in whole milliseconds. The probe's receive
// stamp is the one the capture reads for the reply (both taken when loopback hands the reply to
// the stack), and its send stamp is the loopback driver's, taken microseconds before the request
// is stamped on arrival: the two figures differ by microseconds, so the truncated result is the
// truncated wire time, or one more where the microseconds cross a millisecond.
bool matches_wire(std::int32_t result, std::int64_t wire_ns);

}  // namespace quorvel::testing
