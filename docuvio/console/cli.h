#pragma once
// The command line: options, dispatch to the modes, exit codes.
#include <functional>
#include <string>
#include <vector>

namespace docuvio::cli {

// The package version ("1.0.0"), which the window shows: the project's version in CMakeLists.txt.
extern const char kVersion[];

// Runs the desktop window on a camera index and returns when it has been closed. The desktop
// library sits above this one, so the entry hands it in.
using DesktopRunner = std::function<int(int camera)>;

// Parses the options (`args`: the arguments after the program name, UTF-8 on Windows), runs one
// mode and returns the process exit code. Without a mode option, `run_desktop` runs the window, and
// the code is 0 once it has been closed, whatever the runner returned.
int main(const std::vector<std::string>& args, const DesktopRunner& run_desktop);

} // namespace docuvio::cli
