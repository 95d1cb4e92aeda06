#pragma once
// Runs the program as its own process, the way a user or a script would, and collects what it wrote.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace docuvio::fakes {

struct ProcessResult {
    int code = -1;  // exit code, or -1 when a signal ended it
    int signal = 0; // the signal that ended it, if any
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::filesystem::path executable;           // default: nubral_docuvio beside the test
    std::filesystem::path cwd;                  // default: inherited
    std::map<std::string, std::string> set_env; // added or replaced
    std::vector<std::string> unset_env;
    bool close_stdout = false; // start with standard output closed
};

ProcessResult run_program(const std::vector<std::string>& args, const ProcessOptions& options = {});

// The program under test: nubral_docuvio in the folder of the running test.
std::filesystem::path program_path();

} // namespace docuvio::fakes
