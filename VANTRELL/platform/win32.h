// Inside the Windows platform layer: the one include of <windows.h>, and the conversions between
// the layer's types and the system's. Included by *_win.cpp files only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winver.h>

#include <string>
#include <string_view>

// The layer's char16_t text is Windows' wchar_t text: the same 16-bit units.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// <windows.h> turns these names into macros, which would rename the layer's functions of the
// same names in every file that includes it after this one.
#undef CreateEvent
#undef DeleteFile
#undef ExpandEnvironmentStrings
#undef GetModuleFileName
#undef GetSystemDirectory
#undef GetSystemWow64Directory
#undef SetEnvironmentVariable
#undef WriteConsole
#undef GetFileVersionInfo
#undef GetFileVersionInfoSize
#undef VerQueryValue

namespace platform::win32 {

/// The system's view of a UTF-16 text.
inline const wchar_t* Wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
inline wchar_t* Wide(char16_t* text) {
    return reinterpret_cast<wchar_t*>(text);
}

/// The layer's view of a system text.
inline const char16_t* Utf16(const wchar_t* text) {
    return reinterpret_cast<const char16_t*>(text);
}

/// A zero-terminated copy of a text that may not be terminated.
inline std::wstring WideString(std::u16string_view text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

/// The address of the function `name` of the system library `module` (already loaded, as
/// kernel32 and ntdll always are), cast to the function type F; nullptr when it is missing.
template <typename F> F SystemFunction(const wchar_t* module, const char* name) {
    HMODULE library = ::GetModuleHandleW(module);
    if (library == nullptr) {
        return nullptr;
    }
    // Converting through the generic function pointer type keeps the compiler's cast check quiet.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

} // namespace platform::win32
