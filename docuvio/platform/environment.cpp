/*
 * Overwrites one variable in the process's environment; on Windows an empty value removes it.
 */
#include "docuvio/platform/environment.h"

#include <cstdlib>

namespace docuvio::platform {

void set_environment(const char* name, const std::string& value) {
#if defined(_WIN32)
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

} // namespace docuvio::platform
