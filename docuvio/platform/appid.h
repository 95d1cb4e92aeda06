#pragma once
// The process's identity in the Windows taskbar, so that its windows are grouped and labelled as the
// program's own rather than as a generic host's. Elsewhere there is no such identity.
namespace docuvio::platform {

// Gives the process the taskbar identity `id` (for example "nubral.docuvio"). Best effort: a shell
// without the call, or a failing call, changes nothing and reports nothing; a no-op off Windows.
void set_app_id(const wchar_t* id) noexcept;

} // namespace docuvio::platform
