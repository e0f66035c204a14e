#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pub {

// Owns one POSIX descriptor (-1 for none) and closes it on every path.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Descriptors that no child inherits, made at once where the system can
// (SOCK_CLOEXEC, pipe2: Linux, the BSDs) and marked right after elsewhere
// (macOS): the tool starts its children from its one thread, so no child
// starts in between.
inline bool closeOnExec(int fd) { return fd < 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

inline int socketCloseOnExec(int domain, int type, int protocol) {
#ifdef SOCK_CLOEXEC
  return ::socket(domain, type | SOCK_CLOEXEC, protocol);
#else
  int fd = ::socket(domain, type, protocol);
  closeOnExec(fd);
  return fd;
#endif
}

inline int socketpairCloseOnExec(int domain, int type, int protocol, int ends[2]) {
#ifdef SOCK_CLOEXEC
  return ::socketpair(domain, type | SOCK_CLOEXEC, protocol, ends);
#else
  if (::socketpair(domain, type, protocol, ends) != 0) return -1;
  closeOnExec(ends[0]);
  closeOnExec(ends[1]);
  return 0;
#endif
}

inline int pipeCloseOnExec(int ends[2]) {
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
  return ::pipe2(ends, O_CLOEXEC);
#else
  if (::pipe(ends) != 0) return -1;
  closeOnExec(ends[0]);
  closeOnExec(ends[1]);
  return 0;
#endif
}

// Closes every descriptor from `first` on: `limit` is the table's size,
// read beforehand, for a system without close_range. Safe between fork
// and exec.
inline void closeFrom(int first, int limit) {
#ifdef __linux__
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
#endif
  for (int fd = first; fd < limit; ++fd) ::close(fd);
}

}  // namespace pub
