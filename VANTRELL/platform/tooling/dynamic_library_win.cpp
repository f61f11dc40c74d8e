// Libraries through LoadLibraryW and GetProcAddress.
#include "platform/tooling/dynamic_library.h"

#include "platform/text.h"
#include "platform/win32.h"

namespace platform {

namespace {

// The system's text for an error code, as UTF-8 without the trailing line break.
std::string ErrorMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string message = "error " + std::to_string(code);
    if (length != 0 && text != nullptr) {
        std::u16string_view view(win32::Utf16(text), length);
        while (!view.empty() && (view.back() == u'\n' || view.back() == u'\r'))
            view.remove_suffix(1);
        message = Utf16ToUtf8(view) + " (" + message + ")";
    }
    ::LocalFree(text);
    return message;
}

} // namespace

bool DynamicLibrary::Load(const std::string& path) {
    Unload();
    m_errorText.clear();
    const std::u16string widePath = Utf8ToUtf16(path);
    m_handle = ::LoadLibraryW(win32::Wide(widePath.c_str()));
    if (m_handle == nullptr) {
        const DWORD error = ::GetLastError();
        m_errorText = ErrorMessage(error);
        ::SetLastError(error);
        return false;
    }
    return true;
}

void DynamicLibrary::Unload() {
    if (m_handle != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(m_handle));
        m_handle = nullptr;
    }
}

void* DynamicLibrary::FindFunction(const char* name) const {
    if (m_handle == nullptr) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

std::string SharedLibraryFileName(const std::string& name) {
    return name + ".dll";
}

} // namespace platform
