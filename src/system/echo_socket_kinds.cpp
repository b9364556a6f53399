#include "system/echo_socket_kinds.h"

#include <arpa/inet.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace quorvel {

namespace {

int open_datagram_socket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP); }

// The program file holds CAP_NET_RAW only as permitted (setcap cap_net_raw+p), so that nothing
// else the program does runs with it. It is made effective just around socket() and dropped
// again. Capabilities belong to a thread: this works on the thread that opens the socket.
int open_raw_socket_with_capability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> caps{};
  const std::uint32_t raw_bit = 1u << CAP_NET_RAW;
  bool raised = syscall(SYS_capget, &header, caps.data()) == 0 &&
                (caps[0].permitted & raw_bit) != 0 && (caps[0].effective & raw_bit) == 0;
  if (raised) {
    caps[0].effective |= raw_bit;
    raised = syscall(SYS_capset, &header, caps.data()) == 0;
  }
  const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  const int socket_error = errno;
  if (raised) {
    caps[0].effective &= ~raw_bit;
    syscall(SYS_capset, &header, caps.data());
  }
  errno = socket_error;
  return fd;
}

// The kernel replaces the identifier of a datagram socket's requests by the socket's port: bind
// to learn it.
std::optional<std::uint16_t> bound_port(int fd) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t local_size = sizeof local;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return std::nullopt;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) return std::nullopt;
  return ntohs(local.sin_port);
}

std::optional<std::uint16_t> own_identifier(int) { return random_u16(); }

// The kernel gives a datagram socket only the replies to its own identifier.
bool all_messages(int, std::uint16_t, std::uint16_t) { return true; }

// A raw socket receives every ICMP message of the machine: keep in the kernel only the echo reply
// and the reports that carry or quote our identifier and the sequence number of the request about
// to be sent, so that a flood of other replies cannot fill the queue ahead of ours.
bool attach_reply_filter(int fd, std::uint16_t identifier, std::uint16_t sequence) {
  constexpr std::uint32_t quote = 8;  // the quoted IP header, after the report's own header
  std::array<sock_filter, 21> program{{
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                     // X = IP header size
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),                      // A = ICMP type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 4),  // a reply, else a report?
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),                      // A = identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 14),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 6),  // A = sequence
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sequence, 13, 12),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_DEST_UNREACH, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_TIME_EXCEEDED, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_PARAMETERPROB, 0, 9),
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, quote),  // A = quoted version and header size
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0f),
      BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),
      BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
      BPF_STMT(BPF_MISC | BPF_TAX, 0),                // X = both IP headers' sizes
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, quote + 4),  // A = quoted identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 2),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, quote + 6),  // A = quoted sequence
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sequence, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, 0),       // drop
      BPF_STMT(BPF_RET | BPF_K, 0xffff),  // keep
  }};
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
}

// Wakes only for replies and error reports, not for every request on the machine, and keeps of
// those only the ones about the coming request.
bool replies_and_reports(int fd, std::uint16_t identifier, std::uint16_t sequence) {
  icmp_filter types{};
  types.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED) |
                 (1u << ICMP_PARAMETERPROB));
  return setsockopt(fd, SOL_RAW, ICMP_FILTER, &types, sizeof types) == 0 &&
         attach_reply_filter(fd, identifier, sequence);
}

}  // namespace

const std::array<echo_socket_operations, echo_socket_kind_count> echo_socket_table{{
    {.kind = echo_socket_kind::datagram,
     .open = open_datagram_socket,
     .take_identifier = bound_port,
     .select_messages = all_messages,
     .ip_header_received = false,
     .reports_in_error_queue = true},
    {.kind = echo_socket_kind::raw,
     .open = open_raw_socket_with_capability,
     .take_identifier = own_identifier,
     .select_messages = replies_and_reports,
     .ip_header_received = true,
     .reports_in_error_queue = false},
}};

int echo_socket_choice::open_error(echo_socket_kind wanted) const {
  for (std::size_t i = 0; i < echo_socket_table.size(); ++i)
    if (echo_socket_table[i].kind == wanted) return open_errors[i];
  return 0;
}

echo_socket_choice chosen_echo_socket() {
  static std::mutex mutex;
  static echo_socket_choice choice;
  const std::lock_guard lock(mutex);
  if (choice.usable != nullptr) return choice;
  for (std::size_t i = 0; i < echo_socket_table.size(); ++i) {
    const int fd = echo_socket_table[i].open();
    if (fd >= 0) {
      close(fd);
      choice.usable = &echo_socket_table[i];
      break;
    }
    choice.open_errors[i] = errno;
  }
  return choice;
}

void fill_random(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = getrandom(bytes.data(), bytes.size(), 0);
    if (got > 0) bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
}

std::uint16_t random_u16() {
  std::array<std::uint8_t, 2> bytes;
  fill_random(bytes);
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace quorvel
