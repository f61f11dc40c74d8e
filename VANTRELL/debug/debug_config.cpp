// Reading the trace facility's configuration from the registry.
//
// HKEY_LOCAL_MACHINE\SOFTWARE\Debug holds the re-read interval "DynamicUpdate"; its subkey named
// after the application holds the switches, the three output levels and the trace file.
#include "debug/trace.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/last_error.h"
#include "platform/registry.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

constexpr char16_t kDebugKey[] = u"SOFTWARE\\Debug";
constexpr uint32_t kDefaultTraceFileLimitMegabytes = 10;
constexpr uint64_t kMegabyte = 1048576;

/// Opens a key with the 64-bit view, or without asking for it when that is refused. A registry
/// file that cannot be used is noted in `problems`; its keys count as missing.
platform::RegistryKey OpenKey(const std::u16string& subKey, CDebug::ReadProblems& problems) {
    platform::RegistryKey key;
    uint32_t result =
        platform::OpenLocalMachineKey(subKey.c_str(), platform::RegistryView::Force64, &key);
    if (result == platform::kRegistryAccessDenied) {
        result =
            platform::OpenLocalMachineKey(subKey.c_str(), platform::RegistryView::Default, &key);
    }
    if (result == platform::kRegistryFileUnusable) {
        problems.registryFileUnusable = true;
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
    ReadProblems problems;
    {
        std::lock_guard<std::mutex> reading(m_readLock);
        problems = ReadConfigurationLocked();
    }
    ReportProblems(problems);
}

CDebug::ReadProblems CDebug::ReadConfigurationLocked() {
    ReadProblems problems;
    // Levels stay as they are without the application's key; the switches and the interval are
    // read anew.
    Settings next = m_settings.Load();
    next.timeStampOn = 0;
    next.dateStampOn = 0;
    next.threadIdOn = 0;
    next.cpuIdOn = 0;
    next.appNameOn = 0;
    next.memUsageOn = 0;
    next.handleCountOn = 0;
    next.dynamicUpdate = 0;

    if (platform::RegistryKey debugKey = OpenKey(kDebugKey, problems)) {
        next.dynamicUpdate = ReadNumber(debugKey, u"DynamicUpdate", 0);
    }
    bool traceOn = next.dynamicUpdate != 0;

    // Without the application's key, levels, trace file and console stay as they were.
    if (platform::RegistryKey appKey =
            OpenKey(std::u16string(kDebugKey) + u"\\" + m_szAppName, problems)) {
        next.timeStampOn = ReadNumber(appKey, u"TimeStampOn", 0);
        next.dateStampOn = ReadNumber(appKey, u"DateStampOn", 0);
        next.threadIdOn = ReadNumber(appKey, u"ThreadIdOn", 0);
        next.cpuIdOn = ReadNumber(appKey, u"CpuIdOn", 0);
        next.appNameOn = ReadNumber(appKey, u"AppNameOn", 0);
        next.memUsageOn = ReadNumber(appKey, u"MemUsageOn", 0);
        next.handleCountOn = ReadNumber(appKey, u"HandleCountOn", 0);
        next.consoleLevel = ReadNumber(appKey, u"ConDebugLevel", 0);
        next.debuggerLevel = ReadNumber(appKey, u"WinDebugLevel", 0);
        next.fileLevel = ReadNumber(appKey, u"FileDebugLevel", 0);
        uint32_t limitMegabytes = kDefaultTraceFileLimitMegabytes;
        std::u16string traceFile;
        if (next.fileLevel != 0) {
            limitMegabytes = ReadNumber(appKey, u"TraceFileLimit", kDefaultTraceFileLimitMegabytes);
            traceFile = ReadTraceFilePath(appKey, u"TraceFile");
        }
        appKey.reset();

        // A trace file path that names a folder, pipe or device counts as no trace file: writing
        // there could block every traced call.
        if (!traceFile.empty() && platform::IsOtherThanRegularFile(traceFile.c_str())) {
            problems.unusableTraceFile = std::exchange(traceFile, {});
        }
        m_qwTraceFileLimit = limitMegabytes * kMegabyte;
        if (next.fileLevel != 0) {
            SetTraceFile(traceFile.c_str());
            traceOn = traceOn || !traceFile.empty();
        }
        traceOn = traceOn || next.consoleLevel != 0 || next.debuggerLevel != 0;
        // The memory and handle-count queries need no loading here: the platform layer offers
        // them directly (on Windows it loads their libraries itself on first use).
    }

    Publish(next, traceOn);
    m_dwLastRead = platform::GetTickCount() / 1024;
    return problems;
}

// Traced whether or not IsTraceOn holds: a registry that cannot be read leaves the levels as
// they were, and so the outputs that can still carry the report.
void CDebug::ReportProblems(const ReadProblems& problems) {
    if (problems.registryFileUnusable) {
        Trace(1,
              u"\nCDebug              : ERROR 0x%X: the registry file is not a regular file of "
              u"at most %d bytes - its trace settings are not used",
              platform::kRegistryFileUnusable, static_cast<int>(platform::kMaxRegistryFileBytes));
    }
    if (!problems.unusableTraceFile.empty()) {
        Trace(1,
              u"\nCDebug              : ERROR 0x%X: trace file \"%s\" is not a regular file - "
              u"no trace file written",
              platform::kErrorAccessDenied, problems.unusableTraceFile.c_str());
    }
}
