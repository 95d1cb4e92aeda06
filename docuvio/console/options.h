#pragma once
// The command line's options, parsed the way users of the usual option parsers expect: long options
// by any unique prefix, "--opt=value", the last occurrence of a value wins (every --image adds its
// files to those of the earlier ones), help and errors with the usage line.
#include <optional>
#include <string>
#include <vector>

namespace docuvio::cli {

struct Options {
    int camera = 0;
    std::optional<std::vector<std::string>> image; // absent when --image was not given
    bool cli = false;
    bool selftest = false;
};

// What parsing decided: the options to run with, or a text to write and an exit code to end with
// (0 after the help on standard output, 2 after an error on standard error).
struct ParseOutcome {
    std::optional<Options> options;
    int exit_code = 0;
    std::string out;
    std::string err;
};

// Parses `args`, the arguments after the program name.
ParseOutcome parse_args(const std::vector<std::string>& args);

} // namespace docuvio::cli
