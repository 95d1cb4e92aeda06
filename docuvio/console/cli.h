#pragma once
// The command line: options, dispatch to the modes, exit codes.

namespace docuvio::cli {

inline constexpr const char* kVersion = "1.0.0";

int main(int argc, char** argv);

} // namespace docuvio::cli
