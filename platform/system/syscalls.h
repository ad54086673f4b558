// Shared by the sources of the system half, not part of its interface: the
// one retry of system calls that a signal interrupted.
#ifndef VESK_PLATFORM_SYSTEM_SYSCALLS_H
#define VESK_PLATFORM_SYSTEM_SYSCALLS_H

#include <cerrno>

#include "platform/system/seams.h"

// Calls call() again for as long as it fails with EINTR and returns what the
// last call returned, errno as that call left it. Every system call of the
// file layer and the profile that can be interrupted goes through here.
template <typename F>
inline auto RetryInterrupted(F call) -> decltype(call()) {
  decltype(call()) r;
  do {
    r = call();
  } while (r == -1 && errno == EINTR);
  return r;
}

// RetryInterrupted, and a failure's errno kept for FileLastError.
template <typename F>
inline auto Retry(F call) -> decltype(call()) {
  decltype(call()) r = RetryInterrupted(call);
  if (r == -1) SetFileLastError(errno);
  return r;
}

#endif  // VESK_PLATFORM_SYSTEM_SYSCALLS_H
