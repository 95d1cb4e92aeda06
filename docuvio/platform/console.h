#pragma once
// The console around the program: standard streams that the parent did not provide, UTF-8 output,
// and Ctrl+C. Windows and Linux differ here; callers see one interface.
#include <atomic>

namespace docuvio::platform {

// Binds every standard stream the parent closed or did not provide to the null device, so that the
// console modes can write without failing when nobody reads.
void bind_missing_std_streams();

// Switches standard output to UTF-8 text; a failure is ignored (Linux writes bytes as they are).
void use_utf8_stdout();

// Ctrl+C outside an InterruptScope: a report on standard error, then the process ends as one ended
// by Ctrl+C (killed by SIGINT on Linux, status 0xC000013A on Windows).
void install_interrupt_handler();

// While one exists, Ctrl+C only raises a flag that the owner polls (the console camera loop).
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    bool requested() const;
    // What a Ctrl+C does; also lets tests interrupt the owner.
    static void request();
};

} // namespace docuvio::platform
