#include "history/run_lock.h"

#include <fcntl.h>
#include <unistd.h>

namespace quorvel::history {

namespace {

struct flock byte_lock(short type, std::int64_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(byte);
  lock.l_len = 1;
  return lock;
}

bool set_lock(int fd, short type, std::int64_t byte) {
  struct flock lock = byte_lock(type, byte);
  return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

constexpr std::int64_t open_byte = 0;
std::int64_t run_byte(std::int64_t run_id) { return run_id + 1; }

}  // namespace

std::string lock_path_of(const std::string& database) {
  const std::size_t slash = database.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : database.substr(0, slash);
  const std::string name = slash == std::string::npos ? database : database.substr(slash + 1);
  return folder + "/." + name + ".lock";
}

run_locks::run_locks(const std::string& database, bool for_writing) {
  const std::string path = lock_path_of(database);
  fd_ = for_writing ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                    : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (for_writing && fd_ >= 0 && !set_lock(fd_, F_RDLCK, open_byte)) {
    ::close(fd_);
    fd_ = -1;
  }
}

run_locks::~run_locks() {
  if (fd_ >= 0) ::close(fd_);
}

bool run_locks::hold(std::int64_t run_id) { return set_lock(fd_, F_WRLCK, run_byte(run_id)); }

void run_locks::release(std::int64_t run_id) { set_lock(fd_, F_UNLCK, run_byte(run_id)); }

bool run_locks::is_live(std::int64_t run_id) const {
  if (fd_ < 0) return false;
  struct flock lock = byte_lock(F_WRLCK, run_byte(run_id));
  // Our own lock does not conflict with a test through the same description; ask through a
  // second one so that this copy's live run counts as well.
  const int probe_fd =
      ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
  const int fd = probe_fd >= 0 ? probe_fd : fd_;
  const bool ok = ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
  if (probe_fd >= 0) ::close(probe_fd);
  return ok && lock.l_type != F_UNLCK;
}

bool run_locks::hold_alone() { return set_lock(fd_, F_WRLCK, open_byte); }

void run_locks::share_again() { set_lock(fd_, F_RDLCK, open_byte); }

}  // namespace quorvel::history
