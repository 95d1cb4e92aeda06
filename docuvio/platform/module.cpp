#include "docuvio/platform/module.h"

#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace docuvio::platform {

namespace {

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
    throw std::runtime_error("No se pudo cargar el módulo " + file.filename().string() + ": " + reason);
}

} // namespace

#if defined(_WIN32)

void* module_function(const std::filesystem::path& file, const char* name) {
    // The module's own libraries are looked for beside it first, then where the system keeps them.
    HMODULE module = ::LoadLibraryExW(file.c_str(), nullptr,
                                      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module)
        fail(file, "error " + std::to_string(::GetLastError()));
    FARPROC function = ::GetProcAddress(module, name);
    if (!function)
        fail(file, std::string("no exporta ") + name);
    return reinterpret_cast<void*>(function);
}

#else

void* module_function(const std::filesystem::path& file, const char* name) {
    // RTLD_LOCAL: the module's symbols serve only the functions asked for here.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        fail(file, ::dlerror());
    ::dlerror();
    void* function = ::dlsym(module, name);
    if (!function)
        fail(file, std::string("no exporta ") + name);
    return function;
}

#endif

} // namespace docuvio::platform
