#pragma once
// Where the running program lives: its models, face cascade and assets lie beside it.
#include <filesystem>
#include <string>

namespace docuvio::platform {

// The folder of the running executable (resolved through symlinks); the current folder when the
// system cannot tell.
std::filesystem::path executable_dir();

// A path given on the command line: raw bytes on Linux, UTF-8 on Windows (see `program_args`).
std::filesystem::path path_from_arg(const std::string& arg);

} // namespace docuvio::platform
