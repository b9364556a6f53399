// What the user is told when echo requests cannot be sent: why, in Chinese, and the shell commands
// that allow them. Which socket kinds failed, and how, the echo probe finds out.
#pragma once

#include "system/echo_socket.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Neither socket kind could be opened, failing with these errno values; `ping_group_range` is the
// setting as it stands, "first last".
std::string echo_refusal_reason(int datagram_error, int raw_error,
                                std::string_view ping_group_range);

// The ways to allow echo requests; the last gives the program file at `program_path` CAP_NET_RAW.
std::vector<echo_fix> echo_refusal_fixes(std::string_view program_path);

// net.ipv4.ping_group_range of this network namespace as "first last", "未知" when unreadable.
std::string current_ping_group_range();

// This process's program file.
std::string own_program_path();

}  // namespace quorvel
