#pragma once
// The process's environment, which some libraries read their settings from when they are loaded.
#include <string>

namespace docuvio::platform {

// Sets the environment variable `name` to `value` for this process and the libraries it loads later.
// Other threads must not read the environment meanwhile.
void set_environment(const char* name, const std::string& value);

} // namespace docuvio::platform
