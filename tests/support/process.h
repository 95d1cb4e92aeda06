#pragma once
// Runs the program as its own process, the way a user or a script would, and collects what it wrote.
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace docuvio::fakes {

struct ProcessResult {
    int code = -1;  // exit code, or -1 when a signal ended it
    int signal = 0; // the signal that ended it, if any
    std::string out;
    std::string err;
    bool timed_out = false; // killed for running past `limit_seconds`
    // When the run was simply waited for: its peak resident memory and the processor time it used
    // (user and system, its own threads included).
    long peak_kb = 0;
    double cpu_seconds = 0;
};

struct ProcessOptions {
    std::filesystem::path executable;           // default: nubral_docuvio beside the test
    std::filesystem::path cwd;                  // default: inherited
    std::map<std::string, std::string> set_env; // added or replaced
    std::vector<std::string> unset_env;
    bool close_stdout = false; // start with standard output closed
    // Called about every 50 ms while the program runs, with its process id: a program that does not
    // end by itself (the window) can be sent a signal from here.
    std::function<void(int pid)> while_running;
    int limit_seconds = 0; // past this the program is killed; 0 waits as long as it runs
};

ProcessResult run_program(const std::vector<std::string>& args, const ProcessOptions& options = {});

// The program under test: nubral_docuvio in the folder of the running test.
std::filesystem::path program_path();

// The paths of the shared libraries one run loads, at start and later (plugins, modules), as the dynamic
// loader traces them. The trace goes to files of its own, apart from the program's standard error.
std::set<std::string> loaded_libraries(const std::vector<std::string>& args, ProcessOptions options = {});

} // namespace docuvio::fakes
