// System facts on Windows: the system folder, and the WOW64 folder and the native system
// information, looked up by name in kernel32 because older systems lack them.
#include "platform/system_calls.h"
#include "platform/system_info.h"

#include "win32.h"

namespace platform {

namespace {

using GetSystemWow64DirectoryFunction = UINT(WINAPI*)(LPWSTR, UINT);
using GetNativeSystemInfoFunction = void(WINAPI*)(SYSTEM_INFO*);

// A folder from a query that returns the length written, or the size needed when the buffer is
// too small; empty (with the system's last error) when the query fails.
template <typename Query> std::u16string FolderFrom(Query query) {
    std::u16string folder(MAX_PATH, u'\0');
    for (;;) {
        const UINT length = query(win32::Wide(folder.data()), static_cast<UINT>(folder.size()));
        if (length == 0) {
            return {};
        }
        if (length < folder.size()) {
            folder.resize(length);
            return folder;
        }
        folder.resize(length);
    }
}

} // namespace

std::u16string SystemDirectory() {
    return FolderFrom([](LPWSTR buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); });
}

std::optional<std::u16string> SystemWow64Directory() {
    const auto query = win32::SystemFunction<GetSystemWow64DirectoryFunction>(
        L"kernel32.dll", "GetSystemWow64DirectoryW");
    if (query == nullptr) {
        return std::nullopt;
    }
    return FolderFrom(query);
}

std::optional<uint16_t> SystemNativeProcessorArchitecture() {
    const auto query =
        win32::SystemFunction<GetNativeSystemInfoFunction>(L"kernel32.dll", "GetNativeSystemInfo");
    if (query == nullptr) {
        return std::nullopt;
    }
    SYSTEM_INFO info{};
    query(&info);
    return info.wProcessorArchitecture;
}

uint16_t SystemProcessorArchitecture() {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.wProcessorArchitecture;
}

} // namespace platform
