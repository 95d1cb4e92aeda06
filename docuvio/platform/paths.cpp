/*
 * Finds the executable's folder and turns argument text into paths, falling back to the current
 * folder and finally to ".".
 */
#include "docuvio/platform/paths.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace docuvio::platform {

std::filesystem::path executable_dir() {
    std::error_code ec;
#ifdef _WIN32
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A result equal to the buffer size means the name was cut off, so it is not used.
    if (n > 0 && n < buf.size()) {
        buf.resize(n);
        return std::filesystem::path(buf).parent_path();
    }
#else
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return exe.parent_path();
#endif
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : cwd;
}

std::filesystem::path path_from_arg(const std::string& arg) {
#ifdef _WIN32
    // The char8_t string makes the path decode as UTF-8; a plain narrow string would be taken in
    // the ANSI code page.
    return std::filesystem::path(std::u8string(arg.begin(), arg.end()));
#else
    return std::filesystem::path(arg);
#endif
}

} // namespace docuvio::platform
