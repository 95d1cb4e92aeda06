/*
 * Points descriptor 2 at the null device for the life of a scope object. The constructor takes a
 * process-wide mutex, keeps a duplicate of the descriptor and swaps; the destructor swaps back
 * before its mutex member is released.
 */
#include "docuvio/platform/quiet.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace docuvio::platform {

namespace {

std::mutex& quiet_lock() {
    static std::mutex lock;
    return lock;
}

#if defined(_WIN32)
int dup_fd(int fd) { return ::_dup(fd); }
int dup2_fd(int from, int to) { return ::_dup2(from, to); }
int close_fd(int fd) { return ::_close(fd); }
int open_null() { return ::_open("NUL", _O_WRONLY); }
#else
int dup_fd(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int dup2_fd(int from, int to) { return ::dup2(from, to); }
int close_fd(int fd) { return ::close(fd); }
int open_null() { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }
#endif

constexpr int STDERR_FD = 2;

} // namespace

QuietStderr::QuietStderr() : lock_(quiet_lock()) {
    std::fflush(stderr);
    const int null = open_null();
    if (null < 0)
        return;
    saved_ = dup_fd(STDERR_FD);
    // After a failed swap saved_ returns to -1, which tells the destructor there is nothing to
    // restore.
    if (saved_ >= 0 && dup2_fd(null, STDERR_FD) < 0) {
        close_fd(saved_);
        saved_ = -1;
    }
    close_fd(null);
}

QuietStderr::~QuietStderr() {
    if (saved_ < 0)
        return;
    // Text still buffered must leave before the swap, or it would reach the real stream.
    std::fflush(stderr);
    dup2_fd(saved_, STDERR_FD);
    close_fd(saved_);
}

} // namespace docuvio::platform
