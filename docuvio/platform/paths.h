#pragma once
// Where the running program lives: its models, face cascade and assets lie beside it.
#include <filesystem>

namespace docuvio::platform {

// The folder of the running executable (resolved through symlinks); the current folder when the
// system cannot tell.
std::filesystem::path executable_dir();

} // namespace docuvio::platform
