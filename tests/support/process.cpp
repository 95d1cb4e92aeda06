/*
 * Runs a program as a child process and collects its exit status, output and, for a plain wait,
 * its resource use. run_program forks, prepares the child's folder, environment and descriptors,
 * then executes the program while the parent waits or polls. loaded_libraries goes through it with
 * the dynamic loader's tracing switched on and gathers paths from the trace.
 */
#include "support/process.h"

#include "docuvio/platform/paths.h"
#include "support/streams.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace docuvio::fakes {

std::filesystem::path program_path() { return platform::executable_dir() / "nubral_docuvio"; }

std::set<std::string> loaded_libraries(const std::vector<std::string>& args, ProcessOptions options) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running side by side apart. Clearing the folder first
    // drops traces left under a reused id.
    const fs::path dir = fs::temp_directory_path() / ("docuvio_ld_trace_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    options.set_env["LD_DEBUG"] = "files";
    options.set_env["LD_DEBUG_OUTPUT"] = (dir / "trace").string();
    run_program(args, options);
    std::set<std::string> libraries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        // The loader adds a process id to the trace name, so there may be several files. The
        // marker is 14 characters long, so the path starts at at + 14.
        for (std::string line; std::getline(in, line);)
            if (const auto at = line.find("calling init: "); at != std::string::npos)
                libraries.insert(line.substr(at + 14));
    }
    fs::remove_all(dir);
    return libraries;
}

ProcessResult run_program(const std::vector<std::string>& args, const ProcessOptions& options) {
    Streams streams;
    const std::string exe = (options.executable.empty() ? program_path() : options.executable).string();
    std::vector<std::string> argv_s{exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());

    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(127);
        // Unsetting comes first, so a name in both lists ends up set.
        for (const auto& name : options.unset_env)
            ::unsetenv(name.c_str());
        for (const auto& [name, value] : options.set_env)
            ::setenv(name.c_str(), value.c_str(), 1);
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(::fileno(streams.out), 1);
        ::dup2(::fileno(streams.err), 2);
        if (options.close_stdout)
            ::close(1);
        // These pointers refer into argv_s, which must stay unchanged until execv; the list must
        // end in a null pointer.
        std::vector<char*> argv;
        for (auto& a : argv_s)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ProcessResult r;
    int status = 0;
    rusage usage{};
    // wait4 reports this child's usage. The polling branch leaves peak_kb and cpu_seconds at zero.
    if (!options.while_running && options.limit_seconds <= 0) {
        ::wait4(pid, &status, 0, &usage);
        r.peak_kb = usage.ru_maxrss;
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        r.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.limit_seconds);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            // The blocking wait after SIGKILL reaps the child and fills status, so signal is set
            // and code stays -1.
            if (options.limit_seconds > 0 && std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                r.timed_out = true;
                break;
            }
            // The first call comes before any sleep, perhaps before execv has replaced the child.
            if (options.while_running)
                options.while_running(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    r.out = on_file(streams.out);
    r.err = on_file(streams.err);
    return r;
}

} // namespace docuvio::fakes
