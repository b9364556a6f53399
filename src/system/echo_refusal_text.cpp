#include "system/echo_refusal_text.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>

namespace quorvel {

namespace {

std::string error_text(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "没有权限";
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
    case ESOCKTNOSUPPORT:
      return "系统不支持";
    case EMFILE:
    case ENFILE:
      return "打开的文件过多";
    case ENOBUFS:
    case ENOMEM:
      return "内存不足";
    default:
      return "错误码 " + std::to_string(error);
  }
}

// The path as one shell word, so that a copied command works whatever the folder is called.
std::string shell_word(std::string_view text) {
  if (!text.empty() && text.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-") ==
                           std::string::npos)
    return std::string(text);
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string echo_refusal_reason(int datagram_error, int raw_error,
                                std::string_view ping_group_range) {
  return "本程序既不能打开 ICMP 数据报套接字（" + error_text(datagram_error) +
         "），也不能打开原始 ICMP 套接字（" + error_text(raw_error) +
         "）。数据报套接字只对 net.ipv4.ping_group_range 范围内的用户组开放，当前范围是“" +
         std::string(ping_group_range) +
         "”；原始套接字需要 CAP_NET_RAW 权限。下面任选一种办法解决。";
}

std::vector<echo_fix> echo_refusal_fixes(std::string_view program_path) {
  return {
      {"sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"",
       "允许所有用户组使用 ICMP 数据报套接字。立即生效，再按“开始测试”即可；重启系统后恢复原值。"},
      {"echo 'net.ipv4.ping_group_range = 0 2147483647' | sudo tee /etc/sysctl.d/60-ping.conf",
       "把上一条设置写入配置文件，以后每次开机都生效。"},
      {"sudo setcap cap_net_raw+p " + shell_word(program_path),
       "只给本程序原始套接字权限（需要软件包 "
       "libcap2-bin）。权限在程序启动时取得，所以要重新启动本程序才生效"
       "（同样，新加入的用户组要到下次登录后才生效）；程序文件被替换后要重新设置；文件系统以 "
       "nosuid "
       "挂载或程序在 no_new_privs 下运行时不起作用。"},
  };
}

// The kernel writes the range as "first<TAB>last".
std::string current_ping_group_range() {
  std::ifstream in("/proc/sys/net/ipv4/ping_group_range");
  long first = 0;
  long last = 0;
  if (!(in >> first >> last)) return "未知";
  return std::to_string(first) + " " + std::to_string(last);
}

std::string own_program_path() {
  std::array<char, 4096> path{};
  const ssize_t size = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return size > 0 ? std::string(path.data(), static_cast<std::size_t>(size))
                  : std::string("/usr/bin/quorvel");
}

}  // namespace quorvel
