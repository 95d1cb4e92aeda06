#pragma once
// Parts of the program built as shared modules and loaded at run time, so that the libraries they
// pull in are mapped only by the modes that use them.
#include <filesystem>

namespace docuvio::platform {

// The address of the function `name` that the shared module `file` exports. The module is loaded on
// first use and stays loaded for the life of the process. Throws std::runtime_error naming the module
// and the system's reason when the module cannot be loaded or does not export `name`.
void* module_function(const std::filesystem::path& file, const char* name);

} // namespace docuvio::platform

// Marks a function that a module exports to `module_function`.
#if defined(_WIN32)
#define DOCUVIO_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define DOCUVIO_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
