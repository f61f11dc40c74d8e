// The trace facility: line building, prefixes and the console and debugger outputs.
#include "debug/trace.h"

#include "platform/abi.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/last_error.h"
#include "platform/process.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

// Turns a printf-style call into one prefixed line and hands it to the trace file, console and
// debugger as their levels allow. Trace re-reads the configuration when that is due, then
// BuildLine fills a buffer on the caller's stack and WriteLine passes it on, so threads share no
// line buffer. The levels and switches are relaxed atomics that ApplySettings stores and the
// tracing path loads. The flag that call sites test is derived from them and must be recomputed
// after they change.
VANTRELL_INIT_FIRST CDebug g_Debug;

namespace {

constexpr char16_t kBufferTooSmall[] =
    u"################# CDebug::Trace() - BUFFER TOO SMALL - FIXME! #################";
constexpr char16_t kException[] =
    u"\n\n################# EXCEPTION in CDebug::Trace() #################\n";
constexpr char16_t kDefaultAppName[] = u"VANTRELL";

} // namespace

CDebug::CDebug() {
    SetAppName(kDefaultAppName);
    // g_Debug is built while the library loads, where an exception would end the host.
    try {
        ReadConfiguration();
    } catch (...) {
        // Out of memory: tracing stays off until a configuration read succeeds.
    }
}

CDebug::~CDebug() {
    CloseTraceFile();
}

void CDebug::Trace(int level, const char16_t* format, ...) noexcept {
    const uint32_t callersError = platform::GetLastError();
    try {
        ReadConfigurationIfDue();
    } catch (...) {
        // Out of memory while re-reading: the settings in force stay, the line is still traced.
    }
    const Settings settings = m_settings.Load();
    const uint32_t lineLevel = level < 1 ? 1 : static_cast<uint32_t>(level);
    if (AdmitsLevel(settings, lineLevel)) {
        va_list args;
        va_start(args, format);
        try {
            char16_t line[kLineBufferSize];
            BuildLine(settings, line, format, args);
            WriteLine(settings, lineLevel, line);
        } catch (...) {
            WriteLine(settings, lineLevel, kException);
        }
        va_end(args);
    }
    platform::SetLastError(callersError);
}

void CDebug::ReadConfigurationIfDue() {
    const uint32_t interval = m_settings.Load().dynamicUpdate;
    if (interval == 0) {
        return;
    }
    const uint32_t now = platform::GetTickCount() / 1024;
    const uint32_t lastRead = m_dwLastRead;
    // A "now" below the last read means the tick count wrapped.
    if (uint64_t{now} >= uint64_t{lastRead} + interval || now < lastRead) {
        // A thread that finds another one re-reading traces with the settings in force.
        std::unique_lock<std::mutex> reading(m_readLock, std::try_to_lock);
        if (reading.owns_lock()) {
            const ReadProblems problems = ReadConfigurationLocked();
            reading.unlock();
            ReportProblems(problems);
        }
    }
}

bool CDebug::AdmitsLevel(const Settings& settings, uint32_t level) {
    return settings.fileLevel >= level || settings.consoleLevel >= level ||
           settings.debuggerLevel >= level;
}

void CDebug::BuildLine(const Settings& settings, char16_t* line, const char16_t* format,
                       va_list args) const {
    size_t length = 0;
    while (*format == u'\n' && length < kLineBufferSize - 1) {
        line[length++] = u'\n';
        ++format;
    }
    length = AppendPrefix(settings, line, length);
    // The message needs at least one character besides the terminating zero.
    if (length >= kLineBufferSize - 1) {
        std::copy(std::begin(kBufferTooSmall), std::end(kBufferTooSmall), line);
        return;
    }
    platform::FormatV(line + length, kLineBufferSize - length, format, args);
}

size_t CDebug::AppendPrefix(const Settings& settings, char16_t* line, size_t length) const {
    auto append = [&](const char16_t* format, auto... args) {
        length += platform::Format(line + length, kLineBufferSize - length, format, args...);
    };
    if (settings.dateStampOn || settings.timeStampOn) {
        const platform::LocalTime now = platform::GetLocalTime();
        if (settings.dateStampOn) {
            append(u"[%02d-%02d-%02d] ", now.year, now.month, now.day);
        }
        if (settings.timeStampOn) {
            append(u"[%02d:%02d:%02d.%03d] ", now.hour, now.minute, now.second, now.millisecond);
        }
    }
    if (settings.threadIdOn) {
        append(u"(%05d) ", static_cast<int>(platform::GetCurrentThreadId()));
    }
    uint32_t processor = 0;
    if (settings.cpuIdOn && platform::GetCurrentProcessorNumber(processor)) {
        append(u"#%02d ", static_cast<int>(processor));
    }
    if (settings.memUsageOn) {
        length = AppendMemoryUsage(line, length);
    }
    uint32_t handles = 0;
    if (settings.handleCountOn && platform::GetProcessHandleCount(handles)) {
        append(u"{%03d H} ", static_cast<int>(handles));
    }
    if (settings.appNameOn) {
        const size_t nameEnd = length + std::char_traits<char16_t>::length(m_szAppName);
        append(u"%-13s  ", m_szAppName);
        if (nameEnd < length) {
            line[nameEnd] = u':';
        }
    }
    return length;
}

size_t CDebug::AppendMemoryUsage(char16_t* line, size_t length) const {
    platform::ProcessMemoryCounters counters;
    if (!platform::GetProcessMemoryInfo(counters)) {
        return length;
    }
    uint64_t privateBytes = 0;
    uint64_t workingSet = 0;
    if (counters.cb >= platform::kMemoryCountersExtendedSize) {
        privateBytes = counters.privateBytes;
        workingSet = counters.workingSet;
    } else if (counters.cb >= platform::kMemoryCountersBasicSize) {
        privateBytes = counters.pagefileUsage;
    }
    return length + platform::Format(
                        line + length, kLineBufferSize - length, u"{PB %05dkB, MU %05dkB} ",
                        static_cast<int>(privateBytes / 1024), static_cast<int>(workingSet / 1024));
}

void CDebug::WriteLine(const Settings& settings, uint32_t level, const char16_t* line) {
    // A failing output must not keep the line from the others.
    if (settings.fileLevel >= level) {
        try {
            WriteToFile(line);
        } catch (...) {
        }
    }
    if (settings.consoleLevel >= level && m_bConsoleAttached) {
        try {
            platform::WriteConsole(line, std::char_traits<char16_t>::length(line));
        } catch (...) {
        }
    }
    if (settings.debuggerLevel >= level) {
        try {
            WriteToDebugger(line);
        } catch (...) {
        }
    }
}

void CDebug::WriteToDebugger(const char16_t* line) const {
    if (*line == u'\n') {
        ++line;
    }
    char16_t piece[kDebuggerPieceSize + 2];
    while (*line != 0) {
        const char16_t* end = line;
        while (*end != 0 && *end != u'\n') {
            ++end;
        }
        const size_t length = std::min(static_cast<size_t>(end - line), kDebuggerPieceSize);
        std::copy(line, line + length, piece);
        piece[length] = u'\n';
        piece[length + 1] = 0;
        platform::WriteDebugger(piece);
        if (*end == 0) {
            break;
        }
        line = end + 1;
    }
}

void CDebug::ApplySettings(const Settings& settings) {
    std::lock_guard<std::mutex> reading(m_readLock);
    Publish(settings, TraceOnFor(settings));
}

CDebug::Settings CDebug::GetSettings() const {
    return m_settings.Load();
}

void CDebug::Publish(const Settings& settings, bool traceOn) {
    if (settings.consoleLevel != 0 && !m_bConsoleAttached) {
        m_bConsoleAttached = platform::AttachConsole() ? 1 : 0;
    }
    m_settings.Store(settings);
    m_IsTraceOn = traceOn ? 1 : 0;
}

bool CDebug::TraceOnFor(const Settings& settings) const {
    return (settings.fileLevel != 0 && TraceFileSet()) || settings.consoleLevel != 0 ||
           settings.debuggerLevel != 0 || settings.dynamicUpdate != 0;
}

static_assert(std::is_trivially_copyable_v<CDebug::Settings> &&
                  sizeof(CDebug::Settings) % sizeof(uint32_t) == 0,
              "the settings are published as 32-bit words");

// A sequence lock without fences: the words are read with acquire and written with release, so
// that a reader that sees any word of a store also sees the odd count the store began with, and
// its second look at the count comes after its reads (and so tells a store in between).
CDebug::Settings CDebug::PublishedSettings::Load() const {
    uint32_t words[kWords];
    for (;;) {
        const uint32_t before = m_sequence.load(std::memory_order_acquire);
        for (size_t i = 0; i < kWords; ++i) {
            words[i] = m_words[i].load(std::memory_order_acquire);
        }
        if ((before & 1) == 0 && m_sequence.load(std::memory_order_relaxed) == before) {
            break;
        }
    }
    Settings settings;
    std::memcpy(&settings, words, sizeof settings);
    return settings;
}

void CDebug::PublishedSettings::Store(const Settings& settings) {
    uint32_t words[kWords];
    std::memcpy(words, &settings, sizeof words);
    const uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    for (size_t i = 0; i < kWords; ++i) {
        m_words[i].store(words[i], std::memory_order_release);
    }
    m_sequence.store(sequence + 2, std::memory_order_release);
}

void CDebug::SetAppName(const char16_t* name) {
    size_t length = 0;
    while (length < kAppNameSize - 1 && name[length] != 0) {
        m_szAppName[length] = name[length];
        ++length;
    }
    m_szAppName[length] = 0;
}
