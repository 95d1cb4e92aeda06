#include "docuvio/platform/appid.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace docuvio::platform {

void set_app_id(const wchar_t* id) noexcept {
#ifdef _WIN32
    // Looked up at run time: older shells lack the function, and the program must start there too.
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell)
        return;
    using SetId = HRESULT(WINAPI*)(PCWSTR);
    if (auto set = reinterpret_cast<SetId>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID")))
        set(id);
    FreeLibrary(shell);
#else
    (void)id;
#endif
}

} // namespace docuvio::platform
