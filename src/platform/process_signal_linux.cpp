// Open files from the descriptor links under /proc/<pid>/fd; signals through a pidfd.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "base/os_error.h"
#include "platform/process_list.h"
#include "platform/process_signal.h"

namespace oxtaven::platform {

namespace {

// Whether `pid` has a descriptor open on the file with this device and inode. Each link is
// followed by the kernel to the open file itself, never to a path someone could replace.
bool holds_file(pid_t pid, dev_t dev, ino_t ino) {
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) != 0) continue;
    if (st.st_dev == dev && st.st_ino == ino && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

// Through the system calls themselves: the C library's own wrappers are not declared for C++ in
// every version.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
int send_through_pidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

}  // namespace

bool user_process_holds(pid_t pid, const std::filesystem::path& file) {
  struct stat target{};
  if (::lstat(file.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
  return is_current_user_process(pid) && holds_file(pid, target.st_dev, target.st_ino);
}

bool signal_confirmed(pid_t pid, int signal, const std::function<bool()>& confirm) {
  if (pid <= 0) return false;
  int pinned = open_pidfd(pid);
  if (pinned < 0) {
    // A kernel without pidfds: the check and the signal follow each other as closely as they can.
    if (errno != ENOSYS || !confirm()) return false;
    return ::kill(pid, signal) == 0;
  }
  bool sent = confirm() && send_through_pidfd(pinned, signal) == 0;
  ::close(pinned);
  return sent;
}

}  // namespace oxtaven::platform
