#pragma once
// Keeps the chatter of other libraries off standard error, which carries the program's own messages.

#include <mutex>

namespace docuvio::platform {

// While one exists, whatever is written to the process's standard error goes to the null device.
// libpng and libtiff print their warnings and errors straight to that stream, past every hook Qt
// offers, so only the stream itself can be silenced. One at a time: a second scope waits for the
// first to end. Keep it around the library call alone; the program's own messages belong outside.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    int saved_ = -1; // the real standard error, restored at the end; -1 when it could not be kept
};

} // namespace docuvio::platform
