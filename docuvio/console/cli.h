#pragma once
// The command line: options, dispatch to the modes, exit codes.
#include <functional>

namespace docuvio::cli {

inline constexpr const char* kVersion = "1.0.0";

// Runs the desktop window on a camera index and returns when it has been closed. The desktop
// library sits above this one, so the entry hands it in.
using DesktopRunner = std::function<int(int camera)>;

// Parses the options, runs one mode and returns the process exit code.
int main(int argc, char** argv, const DesktopRunner& run_desktop = {});

} // namespace docuvio::cli
