#include "history/history_failure.h"

#include "history/history_schema.h"
#include "text/time_value.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <sys/stat.h>

namespace quorvel::history {

std::string_view problem_text(history_problem problem) {
  switch (problem) {
    case history_problem::none:
      return "";
    case history_problem::disk_full:
      return "磁盘已满，历史记录暂未保存，每30秒重试一次";
    case history_problem::unwritable:
      return "历史记录文件或文件夹不可写，历史记录暂未保存，每30秒重试一次";
    case history_problem::foreign:
      return "历史记录文件属于其他程序，未作改动，本次运行不保存历史记录";
    case history_problem::newer:
      return "历史记录文件来自更新的版本，未作改动，本次运行不保存历史记录";
    case history_problem::damaged:
      return "历史记录文件已损坏，历史记录暂未保存，每30秒重试一次";
    case history_problem::renamed:
      return "历史记录文件已损坏，已改名保留，并新建了历史记录文件";
    case history_problem::busy:
      return "历史记录文件被其他程序锁定，历史记录暂未保存，每30秒重试一次";
    case history_problem::io_error:
      return "读写历史记录文件出错，历史记录暂未保存，每30秒重试一次";
  }
  return "";
}

history_problem problem_of(const sqlite::error& failure) {
  switch (failure.primary()) {
    case SQLITE_FULL:
      return history_problem::disk_full;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return history_problem::unwritable;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return history_problem::damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return history_problem::busy;
    default:
      return history_problem::io_error;
  }
}

bool is_damage(const sqlite::error& failure) {
  return failure.primary() == SQLITE_NOTADB || failure.primary() == SQLITE_CORRUPT;
}

namespace {

// The application id in the file's header, 0 for a file without a SQLite header.
std::int64_t header_application_id(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[100] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
  if (std::string_view(reinterpret_cast<char*>(header), 16) !=
      std::string_view("SQLite format 3\0", 16))
    return 0;
  return std::int64_t{header[68]} << 24 | header[69] << 16 | header[70] << 8 | header[71];
}

bool damage_confirmed(const std::string& path) {
  try {
    sqlite::connection db(path, sqlite::connection::mode::read_only);
    return db.text("PRAGMA quick_check") != "ok";
  } catch (const sqlite::error& failure) {
    return is_damage(failure);
  }
}

std::string aside_name(const std::string& path) {
  std::string stamp = stamp_text(time_now());  // "yyyy-MM-dd HH:mm:ss"
  stamp.erase(
      std::remove_if(stamp.begin(), stamp.end(), [](char c) { return c == '-' || c == ':'; }),
      stamp.end());
  stamp[8] = '-';
  std::string name = path + ".damaged-" + stamp;
  struct stat status {};
  for (int n = 2; ::lstat(name.c_str(), &status) == 0; ++n)
    name = path + ".damaged-" + stamp + "-" + std::to_string(n);
  return name;
}

}  // namespace

std::string put_damaged_aside(const std::string& path, run_locks& locks) {
  if (!locks.hold_alone()) return {};
  std::string name;
  const std::int64_t id = header_application_id(path);
  if ((id == 0 || id == application_id) && damage_confirmed(path)) {
    name = aside_name(path);
    if (std::rename(path.c_str(), name.c_str()) == 0) {
      for (const char* suffix : {"-wal", "-shm"})
        std::rename((path + suffix).c_str(), (name + suffix).c_str());
    } else {
      name.clear();
    }
  }
  locks.share_again();
  return name;
}

}  // namespace quorvel::history
