// The system facts, answered by the system or by what a test put in its place.
#include "platform/system_info.h"
#include "platform/system_calls.h"

#include <utility>

namespace platform {

namespace {
// Every query below checks its own member of this shared object and calls the function found
// there; an empty member sends the call on to the platform's implementation in system_info_detail.
// A test can therefore replace one answer and keep the others. Access takes no lock.
SystemInfoForTesting g_testAnswers;
} // namespace

std::u16string GetSystemDirectory() {
    return g_testAnswers.systemDirectory ? g_testAnswers.systemDirectory() : SystemDirectory();
}

std::optional<std::u16string> GetSystemWow64Directory() {
    return g_testAnswers.wow64SystemDirectory ? g_testAnswers.wow64SystemDirectory()
                                              : SystemWow64Directory();
}

std::optional<uint16_t> GetNativeProcessorArchitecture() {
    return g_testAnswers.nativeProcessorArchitecture ? g_testAnswers.nativeProcessorArchitecture()
                                                     : SystemNativeProcessorArchitecture();
}

uint16_t GetProcessorArchitecture() {
    return g_testAnswers.processorArchitecture ? g_testAnswers.processorArchitecture()
                                               : SystemProcessorArchitecture();
}

SystemInfoForTesting SetSystemInfoForTesting(SystemInfoForTesting answers) {
    return std::exchange(g_testAnswers, std::move(answers));
}

} // namespace platform
