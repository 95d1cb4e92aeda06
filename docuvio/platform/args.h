#pragma once
// The program's arguments as UTF-8 text. Windows hands a narrow argv in the ANSI code page, which
// cannot hold every file name ("España.jpg" on a Cyrillic system, any emoji): there the arguments
// are rebuilt from the wide command line.
#include <string>
#include <vector>

namespace docuvio::platform {

// The arguments after the program name: UTF-8 from the wide command line on Windows, the bytes of
// `argv` as they are elsewhere (where file names are bytes).
std::vector<std::string> program_args(int argc, char** argv);

} // namespace docuvio::platform
