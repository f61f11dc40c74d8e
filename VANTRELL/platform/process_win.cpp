// Process facts on Windows: processor groups and numbers from kernel32 (looked up by name, as
// older systems lack them), memory counters from psapi and the handle count from kernel32, both
// loaded when first asked for, and the module's file name.
#include "platform/process.h"
#include "platform/system_calls.h"

#include "win32.h"

#include <vector>

namespace platform {

namespace {

using GetActiveProcessorGroupCountFunction = WORD(WINAPI*)();
using GetActiveProcessorCountFunction = DWORD(WINAPI*)(WORD);
using GetCurrentProcessorNumberExFunction = void(WINAPI*)(PROCESSOR_NUMBER*);
using GetCurrentProcessorNumberFunction = DWORD(WINAPI*)();
using GetProcessHandleCountFunction = BOOL(WINAPI*)(HANDLE, DWORD*);

// The extended memory counters record of psapi, 80 bytes on 64-bit Windows.
struct MemoryCountersEx {
    // Order and widths of the fields must match what psapi writes. On 64-bit Windows two DWORDs
    // and nine SIZE_Ts make 4 + 4 + 9 * 8 = 80 bytes; without PrivateUsage it is the basic record
    // of 72.
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivateUsage;
};
using GetProcessMemoryInfoFunction = BOOL(WINAPI*)(HANDLE, MemoryCountersEx*, DWORD);

constexpr const wchar_t* kKernel32 = L"kernel32.dll";

template <typename F> F Kernel32Function(const char* name) {
    return win32::SystemFunction<F>(kKernel32, name);
}

// The system functions the trace's line prefixes use, looked up once as the library loads: a
// lookup takes the loader lock, and the beep thread traces also while a host unloads the
// library, which holds that lock until the thread has left the library's code.
const auto g_groupCount =
    Kernel32Function<GetActiveProcessorGroupCountFunction>("GetActiveProcessorGroupCount");
const auto g_activeCount =
    Kernel32Function<GetActiveProcessorCountFunction>("GetActiveProcessorCount");
const auto g_currentNumberEx =
    Kernel32Function<GetCurrentProcessorNumberExFunction>("GetCurrentProcessorNumberEx");
const auto g_currentNumber =
    Kernel32Function<GetCurrentProcessorNumberFunction>("GetCurrentProcessorNumber");
const auto g_handleCount = Kernel32Function<GetProcessHandleCountFunction>("GetProcessHandleCount");
// kernel32 has it from Windows 7 on; older systems have it in psapi only.
const auto g_memoryInfo = Kernel32Function<GetProcessMemoryInfoFunction>("K32GetProcessMemoryInfo");

// psapi is loaded on the first call and kept for the life of the process, where kernel32 lacks
// the function.
GetProcessMemoryInfoFunction PsapiMemoryInfo() {
    if (g_memoryInfo != nullptr) {
        return g_memoryInfo;
    }
    static const GetProcessMemoryInfoFunction function = [] {
        HMODULE psapi = ::LoadLibraryW(L"psapi.dll");
        return psapi == nullptr
                   ? nullptr
                   : reinterpret_cast<GetProcessMemoryInfoFunction>(reinterpret_cast<void (*)()>(
                         ::GetProcAddress(psapi, "GetProcessMemoryInfo")));
    }();
    return function;
}

// The processor's number across groups, from the group functions; false when they are missing
// (no number) or the group is not active (group true, no number).
bool NumberAcrossGroups(uint32_t& number, bool& groupsOffered) {
    const auto groupCount = g_groupCount;
    const auto activeCount = g_activeCount;
    const auto currentNumber = g_currentNumberEx;
    groupsOffered = groupCount != nullptr && activeCount != nullptr && currentNumber != nullptr;
    if (!groupsOffered) {
        return false;
    }
    PROCESSOR_NUMBER processor{};
    currentNumber(&processor);
    const WORD groups = groupCount();
    std::vector<uint32_t> counts(groups);
    for (WORD group = 0; group < groups && group < processor.Group; ++group) {
        counts[group] = activeCount(group);
    }
    return ProcessorNumberAcrossGroups(processor.Group, processor.Number, counts.data(),
                                       counts.size(), number);
}

} // namespace

bool SystemMemoryInfo(ProcessMemoryCounters& counters) {
    GetProcessMemoryInfoFunction getInfo = PsapiMemoryInfo();
    if (getInfo == nullptr) {
        ::SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    MemoryCountersEx record{};
    record.cb = sizeof record;
    if (!getInfo(::GetCurrentProcess(), &record, sizeof record)) {
        return false;
    }
    counters.cb = record.cb;
    counters.workingSet = record.WorkingSetSize;
    counters.pagefileUsage = record.cb >= kMemoryCountersBasicSize ? record.PagefileUsage : 0;
    counters.privateBytes = record.cb >= kMemoryCountersExtendedSize ? record.PrivateUsage : 0;
    return true;
}

bool SystemHandleCount(uint32_t& count) {
    const auto getCount = g_handleCount;
    if (getCount == nullptr) {
        ::SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    DWORD handles = 0;
    if (!getCount(::GetCurrentProcess(), &handles)) {
        return false;
    }
    count = handles;
    return true;
}

uint32_t GetCurrentThreadId() {
    // The leading :: selects the Windows function; without it this function would call itself.
    return ::GetCurrentThreadId();
}

bool GetCurrentProcessorNumber(uint32_t& number) {
    bool groupsOffered = false;
    if (NumberAcrossGroups(number, groupsOffered)) {
        return true;
    }
    if (groupsOffered) {
        return false;
    }
    const auto current = g_currentNumber;
    number = current != nullptr ? current() : 0;
    return true;
}

std::u16string GetModuleFileName() {
    HMODULE module = nullptr;
    // Finds the module by the address of this function, so a DLL gets its own path and not the
    // program's. The reference count stays unchanged, hence there is no handle to free.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&GetModuleFileName), &module)) {
        return {};
    }
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(module, win32::Wide(path.data()), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // The system returns the length without the zero when the path fits, and the buffer's full
        // size when it was cut. An equal length therefore means cut: the buffer grows from 260 to
        // 520, 1040 and so on until the length is smaller.
        if (length < path.size()) {
            // Drops the unused zeros behind the path, which would otherwise count as part of the
            // string.
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2); // cut short: try a larger buffer
    }
}

} // namespace platform
