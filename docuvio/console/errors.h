#pragma once
// Errors as the console modes report them: in Spanish, by what went wrong, never by the C++ type that
// carried them.
#include <exception>
#include <optional>
#include <string>

namespace docuvio::cli {

// When `e` says the process ran out of memory or could not start a thread, what to tell the user
// ("memoria insuficiente", "no se pudo crear un hilo"); absent for any other error. Such a failure
// belongs to the one file being read, not to the program.
std::optional<std::string> resource_shortage(const std::exception& e);

// The report of an error that ends the program: "Error: " and its message, the resource shortages
// and OpenCV's errors put in words of their own.
std::string error_report(const std::exception& e);

} // namespace docuvio::cli
