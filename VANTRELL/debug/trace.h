// CDebug, the module's trace facility, and its one instance g_Debug.
//
// A trace line of level 1 (errors, start and stop banners) to 5 (most detail) goes to each
// output (trace file, console, debugger) whose level is at least the line's level, after a
// prefix chosen by switches. Call sites test IsTraceOn() first (VANTRELL_TRACE does), so that
// a switched-off facility costs one load and one test.
#pragma once

#include "platform/named_mutex.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>

/// A 32-bit setting of the trace facility. A configuration re-read may change it while other
/// threads trace; relaxed atomic access makes that well-defined at the cost of a plain load.
class CTraceSetting {
public:
    constexpr CTraceSetting(uint32_t value = 0) : m_value(value) {}
    CTraceSetting(const CTraceSetting &) = delete;
    CTraceSetting &operator=(const CTraceSetting &) = delete;

    operator uint32_t() const { return m_value.load(std::memory_order_relaxed); }
    CTraceSetting &operator=(uint32_t value) {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<uint32_t> m_value;
};

class CDebug {
public:
    /// Length of the line buffer in characters, including the terminating zero.
    static constexpr size_t kLineBufferSize = 4196;
    /// Longest piece of a line sent to the debugger, without its appended line break.
    static constexpr size_t kDebuggerPieceSize = 4194;
    /// Characters of the application name, including the terminating zero.
    static constexpr size_t kAppNameSize = 32;
    /// Characters of the trace file name, including the terminating zero.
    static constexpr size_t kTraceFileNameSize = 260;

    /// Levels, switches and re-read interval, as the configuration sets them.
    struct Settings {
        uint32_t fileLevel = 0;
        uint32_t consoleLevel = 0;
        uint32_t debuggerLevel = 0;
        uint32_t timeStampOn = 0;
        uint32_t dateStampOn = 0;
        uint32_t threadIdOn = 0;
        uint32_t cpuIdOn = 0;
        uint32_t appNameOn = 0;
        uint32_t memUsageOn = 0;
        uint32_t handleCountOn = 0;
        uint32_t dynamicUpdate = 0; ///< re-read interval in units of 1024 ms, 0 = never
    };

    /// Everything off, application name "VANTRELL"; then reads the configuration.
    CDebug();
    /// Closes the trace file's resources. The object stays usable for late traces.
    ~CDebug();
    CDebug(const CDebug &) = delete;
    CDebug &operator=(const CDebug &) = delete;

    /// True when any output is on or a re-read interval is set.
    bool IsTraceOn() const { return m_IsTraceOn != 0; }

    /// Writes one line of the given level (0 or below counts as 1) with a printf-style UTF-16
    /// format (see platform/format.h). Never fails and leaves the caller's last error unchanged.
    void Trace(int level, const char16_t *format, ...);

    /// Sets levels, switches and re-read interval and recomputes IsTraceOn; attaches the
    /// console when the console level is not 0.
    void ApplySettings(const Settings &settings);
    /// The current levels, switches and re-read interval.
    Settings GetSettings() const;

    /// Sets the name used by the application-name prefix (cut to 31 characters).
    void SetAppName(const char16_t *name);
    /// The name used by the application-name prefix.
    const char16_t *GetAppName() const { return m_szAppName; }

    /// Reads the trace configuration and stores the time of this read.
    void ReadConfiguration();

private:
    void ReadConfigurationIfDue();
    bool AdmitsLevel(uint32_t level) const;
    void BuildLine(char16_t *line, const char16_t *format, va_list args) const;
    size_t AppendPrefix(char16_t *line, size_t length) const;
    size_t AppendMemoryUsage(char16_t *line, size_t length) const;
    void WriteLine(uint32_t level, const char16_t *line);
    void WriteToDebugger(const char16_t *line) const;
    bool TraceFileSet() const { return m_bTraceFileSet != 0; }
    void RecomputeTraceOn();

    /// Appends a line to the trace file (when a trace file is set).
    void WriteToFile(const char16_t *line);
    /// Makes path (empty: none) the trace file, with the mutex for its name.
    void SetTraceFile(const char16_t *path);
    /// Releases the trace file's resources.
    void CloseTraceFile();

    // Trace file. m_traceFileLock guards the name and the mutex, which a configuration re-read
    // may change while other threads write.
    std::mutex m_traceFileLock;
    platform::NamedMutexHandle m_hTraceFileMutex = nullptr;
    char16_t m_szTraceFile[kTraceFileNameSize] = {};
    CTraceSetting m_bTraceFileSet{0};
    std::atomic<uint64_t> m_qwTraceFileLimit{0}; ///< bytes, 0 = no limit
    CTraceSetting m_nFileLevel{0};

    // Console.
    CTraceSetting m_nConsoleLevel{0};
    CTraceSetting m_bConsoleAttached{0};

    // Debugger.
    CTraceSetting m_nDebuggerLevel{0};

    // Application name of the prefix and of the configuration key.
    char16_t m_szAppName[kAppNameSize] = {};

    // Prefix switches, 0 = off.
    CTraceSetting m_TimeStampOn{0};
    CTraceSetting m_DateStampOn{0};
    CTraceSetting m_ThreadIdOn{0};
    CTraceSetting m_CpuIdOn{0};
    CTraceSetting m_AppNameOn{0};
    CTraceSetting m_MemUsageOn{0};
    CTraceSetting m_HandleCountOn{0};

    // Configuration re-read, both in units of 1024 ms of the tick count.
    CTraceSetting m_DynamicUpdate{0};
    CTraceSetting m_dwLastRead{0};

    CTraceSetting m_IsTraceOn{0};
};

/// The module's trace facility, alive from library load to unload.
extern CDebug g_Debug;

/// Traces through g_Debug when tracing is on: VANTRELL_TRACE(3, u"\nCTag   : %d", value);
#define VANTRELL_TRACE(level, ...)                                                                 \
    do {                                                                                           \
        if (g_Debug.IsTraceOn())                                                                   \
            g_Debug.Trace(level, __VA_ARGS__);                                                     \
    } while (0)
