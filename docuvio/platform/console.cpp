#include "docuvio/platform/console.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace docuvio::platform {

namespace {

std::atomic<bool> g_scope_active{false};
std::atomic<bool> g_requested{false};

constexpr char kReport[] = "KeyboardInterrupt\n";

#ifdef _WIN32
BOOL WINAPI on_ctrl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    if (g_scope_active.load()) {
        g_requested.store(true);
        return TRUE;
    }
    _write(2, kReport, sizeof kReport - 1);
    ExitProcess(0xC000013A);
}
#else
extern "C" void on_sigint(int) {
    if (g_scope_active.load()) {
        g_requested.store(true);
        return;
    }
    // Only async-signal-safe calls here: write the report, then die of the signal itself so the
    // parent sees the usual status of a process ended by Ctrl+C.
    [[maybe_unused]] auto n = ::write(2, kReport, sizeof kReport - 1);
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}
#endif

} // namespace

void bind_missing_std_streams() {
#ifdef _WIN32
    // A graphical executable gets no console: point the missing streams at NUL.
    auto bind = [](FILE* stream, const char* mode, DWORD handle_id) {
        if (_fileno(stream) < 0 || _get_osfhandle(_fileno(stream)) < 0) {
            FILE* f = nullptr;
            freopen_s(&f, "NUL", mode, stream);
            if (f)
                SetStdHandle(handle_id, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))));
        }
    };
    bind(stdin, "r", STD_INPUT_HANDLE);
    bind(stdout, "w", STD_OUTPUT_HANDLE);
    bind(stderr, "w", STD_ERROR_HANDLE);
#else
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd < 0)
            continue;
        if (null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
    // A reader that goes away must not kill the program in the middle of a batch: writes then fail
    // quietly instead of raising SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void use_utf8_stdout() {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void install_interrupt_handler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(on_ctrl, TRUE);
#else
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocking wait returns so the loop sees the flag
    sigaction(SIGINT, &sa, nullptr);
#endif
}

InterruptScope::InterruptScope() {
    g_requested.store(false);
    g_scope_active.store(true);
}

InterruptScope::~InterruptScope() {
    g_scope_active.store(false);
    g_requested.store(false);
}

bool InterruptScope::requested() const { return g_requested.load(); }

void InterruptScope::request() { g_requested.store(true); }

} // namespace docuvio::platform
