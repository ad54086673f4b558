// The seams of the system layer, for its own sources and for tests: every
// system call of the file layer and the profile, and the clocks, random
// bits and sleep that the store's timing rules stand on. A test replaces
// members to inject a fault (a short write, an I/O error, a full disk) or to
// set the time, and restores them with the reset calls. Not part of the
// layer's interface for the store or the front ends.
#ifndef VESK_PLATFORM_SYSTEM_SEAMS_H
#define VESK_PLATFORM_SYSTEM_SEAMS_H

#include <ctime>
#include <sys/types.h>

#include "platform/system/system.h"

// The system-call seam. Every file operation of the layer and of the profile
// goes through this table, so tests can inject a short write, an I/O error or
// a full disk.
// Calls follow their POSIX contracts (return -1 and set errno on failure).
typedef struct tagFILESYSCALLS {
  int (*open)(const char *path, int flags, int mode);            // open(2)
  int (*close)(int fd);                                           // close(2)
  ssize_t (*pread)(int fd, void *buf, size_t n, off_t off);       // pread(2)
  ssize_t (*pwrite)(int fd, const void *buf, size_t n, off_t off); // pwrite(2)
  int (*fsync)(int fd);                                           // fsync(2)
  int (*ftruncate)(int fd, off_t size);                           // ftruncate(2)
  off_t (*filesize)(int fd);                                      // size of the open file, -1 on error
  int (*unlink)(const char *path);                                // unlink(2)
  int (*rename)(const char *from, const char *to);                // rename(2)
  int (*access)(const char *path);                                // 0 if the path exists (lstat)
  int (*touch)(int fd);                                           // futimens(fd, NULL): the times set to now
  int (*writeback)(int fd, off_t off, off_t n);                   // start writing [off, off+n) to disk, no wait
  int (*fstat)(int fd, struct stat *st);                           // fstat(2)
  int (*fchmod)(int fd, mode_t mode);                              // fchmod(2)
  int (*fchown)(int fd, uid_t uid, gid_t gid);                     // fchown(2)
  int (*rmdir)(const char *path);                                  // rmdir(2)
  int (*link)(const char *from, const char *to);                   // link(2)
  int (*stat)(const char *path, struct stat *st);                  // stat(2): follows a link at the path
  int (*mkdir)(const char *path, mode_t mode);                     // mkdir(2)
  int (*lookat)(const char *path, struct stat *st);                // lstat(2), the attributes asked of the server
  int (*keepsownattributes)(const char *dir);                      // 1 if dir's client keeps attributes a stat cannot pass
  DIR *(*opendir)(const char *path);                               // opendir(3)
  struct dirent *(*readdir)(DIR *dir);                             // readdir(3): NULL at the end (errno kept) or on an error
  int (*closedir)(DIR *dir);                                       // closedir(3)
  int (*clearnonblock)(int fd);                                    // fcntl(fd, F_SETFL) without O_NONBLOCK
  char *(*getcwd)(char *buf, size_t n);                            // getcwd(3)
} FILESYSCALLS;

// The table in use; tests replace members and restore them with
// FileResetSyscalls().
extern FILESYSCALLS FileSyscalls;
void FileResetSyscalls(void);

// The clocks, random bits and sleep. Calls follow their POSIX contracts.
typedef struct tagCLOCKCALLS {
  int (*realtime)(struct timespec *ts);                 // clock_gettime(CLOCK_REALTIME)
  int (*monotonic)(struct timespec *ts);                // clock_gettime(CLOCK_MONOTONIC)
  ssize_t (*random)(void *buf, size_t n);               // getrandom(2), flags 0
  int (*sleep)(const struct timespec *ts, struct timespec *left);  // nanosleep(2)
} CLOCKCALLS;

extern CLOCKCALLS ClockCalls;
void ClockResetCalls(void);

// The one sleep of the layer, behind Pause and the file layer's waits:
// iMs milliseconds through ClockCalls.sleep, ended early by a stop signal,
// resumed after any other interruption.
void ThreadSleepMs(int iMs);

#endif  // VESK_PLATFORM_SYSTEM_SEAMS_H
