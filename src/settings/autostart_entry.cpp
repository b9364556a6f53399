#include "settings/autostart_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace quorvel::autostart {

namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
// Characters that must be escaped with a backslash inside the quotes.
constexpr std::string_view escaped_in_quotes = "\"`$\\";

bool is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The missing folders on the way are private, as the XDG base directory rules ask for the
// configuration folder; the autostart folder itself is made as any other.
bool make_folders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1))
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string entry_path(const settings_environment& environment) {
  std::string config_home = environment.xdg_config_home;
  if (!is_absolute(config_home)) {  // an empty or relative value is to be ignored
    if (!is_absolute(environment.home)) return {};
    config_home = environment.home + "/.config";
  }
  return config_home + "/autostart/quorvel.desktop";
}

std::string quoted_argument(std::string_view argument) {
  std::string text;
  for (const char c : argument) {
    if (c == '%') text += '%';  // a literal percent sign is doubled, quoted or not
    text += c;
  }
  if (!text.empty() && text.find_first_of(reserved) == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (escaped_in_quotes.find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string string_value(std::string_view text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

std::string entry_text(const std::string& program_path) {
  std::string text = "[Desktop Entry]\nType=Application\nName=Quorvel\n";
  text += "Comment=Watch the network link from login on\n";
  text += "Comment[zh_CN]=登录时启动并开始测试\n";
  text += "Exec=" + string_value(quoted_argument(program_path)) + " " +
          std::string(login_arguments) + "\n";
  text += "TryExec=" + string_value(program_path) + "\n";
  text += "Icon=quorvel\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

bool in_effect(const std::string& path) {
  std::ifstream file(path);
  if (!file) return false;
  bool in_main_group = false;
  std::string line;
  while (std::getline(file, line)) {
    const std::string text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      in_main_group = text == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trimmed(std::string_view(text).substr(0, equals));
    const std::string value = trimmed(std::string_view(text).substr(equals + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

bool enable(const std::string& path, const std::string& program_path) {
  const std::string folder = folder_of(path);
  if (!make_folders(folder)) return false;
  // Written beside and renamed, so that the desktop never reads half an entry.
  std::string temporary = folder + "/.quorvel.desktop.XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  const std::string text = entry_text(program_path);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fchmod(fd, 0644) == 0;
  if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool disable(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace quorvel::autostart
