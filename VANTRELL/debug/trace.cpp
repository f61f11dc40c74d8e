// The trace facility: line building, prefixes and the console and debugger outputs.
#include "debug/trace.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/init_order.h"
#include "platform/last_error.h"
#include "platform/process.h"

#include <algorithm>
#include <string>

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
    // The name is set first, so that the configuration read already finds one.
    SetAppName(kDefaultAppName);
    ReadConfiguration();
}

CDebug::~CDebug() {
    CloseTraceFile();
}

void CDebug::Trace(int level, const char16_t *format, ...) {
    // Saved before anything else, because the configuration read and the outputs may change the
    // last error.
    const uint32_t callersError = platform::GetLastError();
    ReadConfigurationIfDue();
    // Level 0 must become 1: an output that is off has level 0 and would otherwise admit the line.
    const uint32_t lineLevel = level < 1 ? 1 : static_cast<uint32_t>(level);
    if (AdmitsLevel(lineLevel)) {
        va_list args;
        va_start(args, format);
        try {
            char16_t line[kLineBufferSize];
            BuildLine(line, format, args);
            WriteLine(lineLevel, line);
        } catch (...) {
            // A failure while building the line still leaves a visible mark at the same level, and
            // va_end is reached on this path too.
            WriteLine(lineLevel, kException);
        }
        va_end(args);
    }
    platform::SetLastError(callersError);
}

void CDebug::ReadConfigurationIfDue() {
    const uint32_t interval = m_DynamicUpdate;
    if (interval == 0) {
        return;
    }
    // Both times count units of 1024 ms: with a last read at 100 and an interval of 5, the next
    // read is due at 105. The sum below is formed in 64 bits, so a large interval cannot wrap it.
    const uint32_t now = platform::GetTickCount() / 1024;
    const uint32_t lastRead = m_dwLastRead;
    // A "now" below the last read means the tick count wrapped.
    if (uint64_t{now} >= uint64_t{lastRead} + interval || now < lastRead) {
        ReadConfiguration();
    }
}

// One willing output is enough to build the line; WriteLine tests each output again. With levels
// 2, 0 and 3, a line of level 3 is built for the debugger alone.
bool CDebug::AdmitsLevel(uint32_t level) const {
    return m_nFileLevel >= level || m_nConsoleLevel >= level || m_nDebuggerLevel >= level;
}

void CDebug::BuildLine(char16_t *line, const char16_t *format, va_list args) const {
    size_t length = 0;
    // Leading line breaks are copied ahead of the prefix, so "\nTag" becomes a break, the prefix
    // and then "Tag", not a prefix stranded on the previous line.
    while (*format == u'\n' && length < kLineBufferSize - 1) {
        line[length++] = u'\n';
        ++format;
    }
    length = AppendPrefix(line, length);
    // The message needs at least one character besides the terminating zero.
    if (length >= kLineBufferSize - 1) {
        std::copy(std::begin(kBufferTooSmall), std::end(kBufferTooSmall), line);
        return;
    }
    platform::FormatV(line + length, kLineBufferSize - length, format, args);
}

size_t CDebug::AppendPrefix(char16_t *line, size_t length) const {
    auto append = [&](const char16_t *format, auto... args) {
        length += platform::Format(line + length, kLineBufferSize - length, format, args...);
    };
    if (m_DateStampOn || m_TimeStampOn) {
        // One clock reading serves both stamps, so date and time agree even at midnight.
        const platform::LocalTime now = platform::GetLocalTime();
        if (m_DateStampOn) {
            append(u"[%02d-%02d-%02d] ", now.year, now.month, now.day);
        }
        if (m_TimeStampOn) {
            append(u"[%02d:%02d:%02d.%03d] ", now.hour, now.minute, now.second, now.millisecond);
        }
    }
    if (m_ThreadIdOn) {
        append(u"(%05d) ", static_cast<int>(platform::GetCurrentThreadId()));
    }
    uint32_t processor = 0;
    if (m_CpuIdOn && platform::GetCurrentProcessorNumber(processor)) {
        append(u"#%02d ", static_cast<int>(processor));
    }
    if (m_MemUsageOn) {
        length = AppendMemoryUsage(line, length);
    }
    uint32_t handles = 0;
    if (m_HandleCountOn && platform::GetProcessHandleCount(handles)) {
        append(u"{%03d H} ", static_cast<int>(handles));
    }
    if (m_AppNameOn) {
        // The name is padded to 13 characters plus two spaces, then a colon replaces the blank
        // right after it. "VANTRELL" gets its colon at offset 8 of a 15-character field; a name of
        // 13 or more still has a space to give up. The test below skips the colon when the text
        // was cut before that position.
        const size_t nameEnd = length + std::char_traits<char16_t>::length(m_szAppName);
        append(u"%-13s  ", m_szAppName);
        if (nameEnd < length) {
            line[nameEnd] = u':';
        }
    }
    return length;
}

size_t CDebug::AppendMemoryUsage(char16_t *line, size_t length) const {
    platform::ProcessMemoryCounters counters;
    if (!platform::GetProcessMemoryInfo(counters)) {
        return length;
    }
    uint64_t privateBytes = 0;
    uint64_t workingSet = 0;
    // The filled-in structure size tells which counters exist. With only the basic set, page file
    // usage stands in for the private bytes and the working set shows as 0.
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

void CDebug::WriteLine(uint32_t level, const char16_t *line) {
    // A failing output must not keep the line from the others.
    if (m_nFileLevel >= level) {
        try {
            WriteToFile(line);
        } catch (...) {
        }
    }
    // A console level alone is not enough, since attaching may have failed.
    if (m_nConsoleLevel >= level && m_bConsoleAttached) {
        try {
            platform::WriteConsole(line, std::char_traits<char16_t>::length(line));
        } catch (...) {
        }
    }
    if (m_nDebuggerLevel >= level) {
        try {
            WriteToDebugger(line);
        } catch (...) {
        }
    }
}

void CDebug::WriteToDebugger(const char16_t *line) const {
    // Every piece gets its own line break at the end, so a leading one would only add an empty
    // line. "\n\nA" is sent as an empty line and then "A".
    if (*line == u'\n') {
        ++line;
    }
    // The two extra characters hold the appended line break and the terminating zero.
    char16_t piece[kDebuggerPieceSize + 2];
    while (*line != 0) {
        const char16_t *end = line;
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
        // Continues after the line break; if the text ends there, the loop stops without sending
        // an empty piece.
        line = end + 1;
    }
}

void CDebug::ApplySettings(const Settings &settings) {
    m_nFileLevel = settings.fileLevel;
    m_nConsoleLevel = settings.consoleLevel;
    m_nDebuggerLevel = settings.debuggerLevel;
    m_TimeStampOn = settings.timeStampOn;
    m_DateStampOn = settings.dateStampOn;
    m_ThreadIdOn = settings.threadIdOn;
    m_CpuIdOn = settings.cpuIdOn;
    m_AppNameOn = settings.appNameOn;
    m_MemUsageOn = settings.memUsageOn;
    m_HandleCountOn = settings.handleCountOn;
    m_DynamicUpdate = settings.dynamicUpdate;
    // Attaching is tried again on each call until it succeeds; setting the level back to 0 does
    // not detach the console.
    if (m_nConsoleLevel != 0 && !m_bConsoleAttached) {
        m_bConsoleAttached = platform::AttachConsole() ? 1 : 0;
    }
    RecomputeTraceOn();
}

// Mirrors ApplySettings field by field, so a new setting needs a line in both.
CDebug::Settings CDebug::GetSettings() const {
    Settings settings;
    settings.fileLevel = m_nFileLevel;
    settings.consoleLevel = m_nConsoleLevel;
    settings.debuggerLevel = m_nDebuggerLevel;
    settings.timeStampOn = m_TimeStampOn;
    settings.dateStampOn = m_DateStampOn;
    settings.threadIdOn = m_ThreadIdOn;
    settings.cpuIdOn = m_CpuIdOn;
    settings.appNameOn = m_AppNameOn;
    settings.memUsageOn = m_MemUsageOn;
    settings.handleCountOn = m_HandleCountOn;
    settings.dynamicUpdate = m_DynamicUpdate;
    return settings;
}

void CDebug::RecomputeTraceOn() {
    // A file level counts only with a trace file set. A re-read interval counts even with all
    // levels at 0, because the re-read runs inside Trace and could otherwise never switch an
    // output on.
    const bool on = (m_nFileLevel != 0 && TraceFileSet()) || m_nConsoleLevel != 0 ||
                    m_nDebuggerLevel != 0 || m_DynamicUpdate != 0;
    m_IsTraceOn = on ? 1 : 0;
}

void CDebug::SetAppName(const char16_t *name) {
    size_t length = 0;
    // Stops one short of the array to leave room for the zero: a 40-character name keeps its first
    // 31.
    while (length < kAppNameSize - 1 && name[length] != 0) {
        m_szAppName[length] = name[length];
        ++length;
    }
    m_szAppName[length] = 0;
}
