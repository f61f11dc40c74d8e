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
#include <string>

/// A 32-bit value of the trace facility that a configuration re-read may change while other
/// threads trace; relaxed atomic access makes that well-defined at the cost of a plain load.
class CTraceSetting {
public:
    constexpr CTraceSetting(uint32_t value = 0) : m_value(value) {}
    CTraceSetting(const CTraceSetting&) = delete;
    CTraceSetting& operator=(const CTraceSetting&) = delete;

    operator uint32_t() const { return m_value.load(std::memory_order_relaxed); }
    CTraceSetting& operator=(uint32_t value) {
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
    CDebug(const CDebug&) = delete;
    CDebug& operator=(const CDebug&) = delete;

    /// True when any output is on or a re-read interval is set.
    bool IsTraceOn() const { return m_IsTraceOn != 0; }

    /// Writes one line of the given level (0 or below counts as 1) with a printf-style UTF-16
    /// format (see platform/format.h). Never fails, never throws and leaves the caller's last
    /// error unchanged.
    void Trace(int level, const char16_t* format, ...) noexcept;

    /// Makes levels, switches and re-read interval current in one step and recomputes
    /// IsTraceOn; attaches the console when the console level is not 0.
    void ApplySettings(const Settings& settings);
    /// The current levels, switches and re-read interval.
    Settings GetSettings() const;

    /// Sets the name used by the application-name prefix (cut to 31 characters).
    void SetAppName(const char16_t* name);

    /// Reads the trace configuration and stores the time of this read. The new settings are
    /// computed aside and made current in one step, so lines traced meanwhile by other threads
    /// see the old settings or the new ones, never a mix and never tracing switched off.
    void ReadConfiguration();

    /// What a configuration read could not use, reported in the trace once the read is done.
    struct ReadProblems {
        bool registryFileUnusable = false; ///< no regular file, or too large
        std::u16string unusableTraceFile;  ///< a trace file path naming no regular file
    };

private:
    /// The current Settings, readable while another thread publishes new ones: a reader always
    /// gets one published set whole (a sequence lock; writers are serialised by the caller).
    class PublishedSettings {
    public:
        Settings Load() const;
        void Store(const Settings& settings);

    private:
        static constexpr size_t kWords = sizeof(Settings) / sizeof(uint32_t);
        std::atomic<uint32_t> m_sequence{0}; ///< odd while a store is under way
        std::atomic<uint32_t> m_words[kWords] = {};
    };

    void ReadConfigurationIfDue();
    ReadProblems ReadConfigurationLocked();
    void ReportProblems(const ReadProblems& problems);
    void Publish(const Settings& settings, bool traceOn);
    static bool AdmitsLevel(const Settings& settings, uint32_t level);
    void BuildLine(const Settings& settings, char16_t* line, const char16_t* format,
                   va_list args) const;
    size_t AppendPrefix(const Settings& settings, char16_t* line, size_t length) const;
    size_t AppendMemoryUsage(char16_t* line, size_t length) const;
    void WriteLine(const Settings& settings, uint32_t level, const char16_t* line);
    void WriteToDebugger(const char16_t* line) const;
    bool TraceFileSet() const { return m_bTraceFileSet != 0; }
    bool TraceOnFor(const Settings& settings) const;

    /// Appends a line to the trace file (when a trace file is set).
    void WriteToFile(const char16_t* line);
    /// Makes path (empty: none) the trace file, with the mutex for its name.
    void SetTraceFile(const char16_t* path);
    /// Releases the trace file's resources.
    void CloseTraceFile();

    // Trace file. m_traceFileLock guards the name and the mutex, which a configuration re-read
    // may change while other threads write.
    std::mutex m_traceFileLock;
    platform::NamedMutexHandle m_hTraceFileMutex = nullptr;
    char16_t m_szTraceFile[kTraceFileNameSize] = {};
    CTraceSetting m_bTraceFileSet{0};
    std::atomic<uint64_t> m_qwTraceFileLimit{0}; ///< bytes, 0 = no limit

    // Levels, prefix switches and re-read interval.
    PublishedSettings m_settings;
    CTraceSetting m_bConsoleAttached{0};

    // Application name of the prefix and of the configuration key.
    char16_t m_szAppName[kAppNameSize] = {};

    // Configuration re-read: one at a time; the tick count of the last one in units of 1024 ms.
    std::mutex m_readLock;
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
