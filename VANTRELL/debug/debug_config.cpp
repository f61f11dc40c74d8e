// Reading the trace facility's configuration from the registry.
//
// HKEY_LOCAL_MACHINE\SOFTWARE\Debug holds the re-read interval "DynamicUpdate"; its subkey named
// after the application holds the switches, the three output levels and the trace file.
#include "debug/trace.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/registry.h"

#include <algorithm>
#include <string>

namespace {

constexpr char16_t kDebugKey[] = u"SOFTWARE\\Debug";
constexpr uint32_t kDefaultTraceFileLimitMegabytes = 10;
constexpr uint64_t kMegabyte = 1048576;

/// Opens a key with the 64-bit view, or without asking for it when that is refused.
platform::RegistryKey OpenKey(const std::u16string& subKey) {
    platform::RegistryKey key;
    const uint32_t result =
        platform::OpenLocalMachineKey(subKey.c_str(), platform::RegistryView::Force64, &key);
    if (result == platform::kRegistryAccessDenied) {
        platform::OpenLocalMachineKey(subKey.c_str(), platform::RegistryView::Default, &key);
    }
    return key;
}

/// The 32-bit number `name`, or fallback when the key has no such number.
uint32_t ReadNumber(const platform::RegistryKey& key, const char16_t* name, uint32_t fallback) {
    platform::RegistryType type;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (platform::QueryValue(key, name, &type, &value, &size) != platform::kRegistrySuccess ||
        type != platform::RegistryType::Dword || size != sizeof value) {
        return fallback;
    }
    return value;
}

/// The trace file path: the text `name` with its environment references expanded when it is of
/// the expandable type; empty when missing, not text, or longer than the name buffer holds.
std::u16string ReadTraceFilePath(const platform::RegistryKey& key, const char16_t* name) {
    platform::RegistryType type;
    char16_t text[CDebug::kTraceFileNameSize];
    uint32_t size = sizeof text;
    if (platform::QueryValue(key, name, &type, text, &size) != platform::kRegistrySuccess) {
        return {};
    }
    if (type != platform::RegistryType::String && type != platform::RegistryType::ExpandString) {
        return {};
    }
    // Stored text need not end with a zero.
    std::u16string path(text, size / sizeof(char16_t));
    path.erase(std::find(path.begin(), path.end(), u'\0'), path.end());
    if (type == platform::RegistryType::ExpandString) {
        path = platform::ExpandEnvironmentStrings(path);
    }
    return path.size() < CDebug::kTraceFileNameSize ? path : std::u16string();
}

} // namespace

void CDebug::ReadConfiguration() {
    m_IsTraceOn = 0;
    m_TimeStampOn = 0;
    m_DateStampOn = 0;
    m_ThreadIdOn = 0;
    m_CpuIdOn = 0;
    m_AppNameOn = 0;
    m_MemUsageOn = 0;
    m_HandleCountOn = 0;
    m_DynamicUpdate = 0;

    if (platform::RegistryKey debugKey = OpenKey(kDebugKey)) {
        m_DynamicUpdate = ReadNumber(debugKey, u"DynamicUpdate", 0);
    }
    if (m_DynamicUpdate != 0) {
        m_IsTraceOn = 1;
    }

    // Without the application's key, levels, trace file and console stay as they were.
    if (platform::RegistryKey appKey = OpenKey(std::u16string(kDebugKey) + u"\\" + m_szAppName)) {
        m_TimeStampOn = ReadNumber(appKey, u"TimeStampOn", 0);
        m_DateStampOn = ReadNumber(appKey, u"DateStampOn", 0);
        m_ThreadIdOn = ReadNumber(appKey, u"ThreadIdOn", 0);
        m_CpuIdOn = ReadNumber(appKey, u"CpuIdOn", 0);
        m_AppNameOn = ReadNumber(appKey, u"AppNameOn", 0);
        m_MemUsageOn = ReadNumber(appKey, u"MemUsageOn", 0);
        m_HandleCountOn = ReadNumber(appKey, u"HandleCountOn", 0);
        const uint32_t consoleLevel = ReadNumber(appKey, u"ConDebugLevel", 0);
        const uint32_t debuggerLevel = ReadNumber(appKey, u"WinDebugLevel", 0);
        const uint32_t fileLevel = ReadNumber(appKey, u"FileDebugLevel", 0);
        uint32_t limitMegabytes = kDefaultTraceFileLimitMegabytes;
        std::u16string traceFile;
        if (fileLevel != 0) {
            limitMegabytes = ReadNumber(appKey, u"TraceFileLimit", kDefaultTraceFileLimitMegabytes);
            traceFile = ReadTraceFilePath(appKey, u"TraceFile");
        }
        appKey.reset();

        m_nFileLevel = fileLevel;
        m_qwTraceFileLimit = limitMegabytes * kMegabyte;
        if (fileLevel != 0) {
            SetTraceFile(traceFile.c_str());
            if (!traceFile.empty()) {
                m_IsTraceOn = 1;
            }
        }

        m_nConsoleLevel = consoleLevel;
        if (consoleLevel != 0) {
            if (!m_bConsoleAttached) {
                m_bConsoleAttached = platform::AttachConsole() ? 1 : 0;
            }
            m_IsTraceOn = 1;
        }

        m_nDebuggerLevel = debuggerLevel;
        if (debuggerLevel != 0) {
            m_IsTraceOn = 1;
        }
        // The memory and handle-count queries need no loading here: the platform layer offers
        // them directly (on Windows it loads their libraries itself on first use).
    }

    m_dwLastRead = platform::GetTickCount() / 1024;
}
