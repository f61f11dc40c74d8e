// Tests of the trace facility: level rule, prefixes, buffer limits, outputs, last error.
#include "debug/trace.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sends lines through the shared g_Debug and compares what reaches the console and the debugger
// with exact text. A test first creates a TraceCapture, which sets the console level and collects
// the console text, then alters single settings through Configure and traces. DebuggerPieces
// records the debugger's side, and fixed sources stand in for clock, memory counters and handle
// count where prefixes are compared. g_Debug and these sources are global, so whatever a test
// changes must be put back before the next one runs.
const std::u16string kBufferTooSmall =
    u"################# CDebug::Trace() - BUFFER TOO SMALL - FIXME! #################";
// The two leading breaks and the closing one matter to the debugger output, which is split at
// breaks.
const std::u16string kException =
    u"\n\n################# EXCEPTION in CDebug::Trace() #################\n";

// Changes some of g_Debug's settings for the rest of a test (TraceCapture restores them).
template <typename Change> void Configure(Change change) {
    // Changes a copy and applies it whole, so settings that the caller leaves alone keep their
    // values. Create the TraceCapture first, or the change outlives the test.
    CDebug::Settings settings = g_Debug.GetSettings();
    change(settings);
    g_Debug.ApplySettings(settings);
}

// Collects the pieces sent to the debugger while alive.
class DebuggerPieces {
public:
    DebuggerPieces() {
        // The list is static and outlives the object, so pieces of an earlier test must go before
        // the receiver is installed.
        Pieces().clear();
        m_previous = platform::SetDebuggerWriterForTesting(&Receive);
    }
    ~DebuggerPieces() { platform::SetDebuggerWriterForTesting(m_previous); }
    std::vector<std::u16string> Get() const {
        // The copy is made under the lock, so the caller can compare it while other threads still
        // trace.
        std::lock_guard<std::mutex> lock(Mutex());
        return Pieces();
    }

private:
    // List and mutex are static because Receive gets only the text and no object to store it in;
    // two recorders alive at once would share them.
    static std::vector<std::u16string>& Pieces() {
        static std::vector<std::u16string> pieces;
        return pieces;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static void Receive(const char16_t* text) {
        std::lock_guard<std::mutex> lock(Mutex());
        Pieces().emplace_back(text);
    }
    platform::DebuggerWriter m_previous;
};

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// The text with every run of digits replaced by one 'N', to compare lines whose numbers vary.
std::string Shape(const std::u16string& text) {
    std::string shape;
    for (const char c : Utf8(text)) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit) {
            // Only the first digit of a run adds an N, so "[2024-03-05]" becomes "[N-N-N]". Digits
            // directly after a letter N vanish into it.
            shape.push_back(c);
        } else if (shape.empty() || shape.back() != 'N') {
            shape.push_back('N');
        }
    }
    return shape;
}

TEST(TraceLevels, EverythingOffMeansNoTraceAndNoOutput) {
    TraceCapture capture(0);
    DebuggerPieces debugger;
    EXPECT_FALSE(g_Debug.IsTraceOn());
    g_Debug.Trace(1, u"\nCTest               : off");
    EXPECT_EQ(capture.Text(), u"");
    EXPECT_TRUE(debugger.Get().empty());
}

struct LevelRow {
    const char* name;
    int lineLevel;
    uint32_t consoleLevel;
    uint32_t debuggerLevel;
    bool toConsole;
    bool toDebugger;
};

TEST(TraceLevels, AnOutputReceivesTheLinesUpToItsLevel) {
    // Line level 0 is the special row: it passes console level 1 but not debugger level 0, so it
    // is compared as 1; taken as 0 it would reach both.
    const LevelRow rows[] = {
        {"level 3 to level 3", 3, 3, 0, true, false},
        {"level 3 to level 5", 3, 5, 5, true, true},
        {"level 3 not to 1 or 2", 3, 1, 2, false, false},
        {"each output by its own level", 3, 2, 4, false, true},
        {"level 0 counts as 1", 0, 1, 0, true, false},
        {"level 1 to level 1", 1, 0, 1, false, true},
        {"level 5 not to 4", 5, 4, 4, false, false},
    };
    for (const LevelRow& row : rows) {
        // Created anew for each row, so the text starts empty and the debugger level of the row
        // before is gone.
        TraceCapture capture(static_cast<int>(row.consoleLevel));
        DebuggerPieces debugger;
        Configure([&](CDebug::Settings& s) { s.debuggerLevel = row.debuggerLevel; });
        g_Debug.Trace(row.lineLevel, u"\nline");
        EXPECT_EQ(capture.Text() == u"\nline", row.toConsole) << row.name;
        EXPECT_EQ(!debugger.Get().empty(), row.toDebugger) << row.name;
    }
}

TEST(TraceLevels, TraceIsOnForAnyOutputOrAReReadInterval) {
    TraceCapture capture(0);
    EXPECT_FALSE(g_Debug.IsTraceOn());
    Configure([](CDebug::Settings& s) { s.debuggerLevel = 2; });
    EXPECT_TRUE(g_Debug.IsTraceOn());
    // All levels are 0 here and only the interval keeps trace on. The macro skips Trace while
    // trace is off, so without this rule its lines would no longer reach Trace at all.
    Configure([](CDebug::Settings& s) { s.debuggerLevel = 0, s.dynamicUpdate = 5; });
    EXPECT_TRUE(g_Debug.IsTraceOn());
    Configure([](CDebug::Settings& s) { s.dynamicUpdate = 0, s.fileLevel = 5; });
    EXPECT_FALSE(g_Debug.IsTraceOn()) << "a file level without a trace file outputs nothing";
    Configure([](CDebug::Settings& s) { s.consoleLevel = 1; });
    EXPECT_TRUE(g_Debug.IsTraceOn());
}

TEST(TraceLevels, TheMacroTracesOnlyWhileTraceIsOn) {
    TraceCapture capture(5);
    int evaluated = 0;
    VANTRELL_TRACE(2, u"\nCTest               : %d", ++evaluated);
    Configure([](CDebug::Settings& s) { s.consoleLevel = 0; });
    // The arguments are not evaluated while trace is off, so evaluated stays 1. Code must not rely
    // on side effects in a traced argument.
    VANTRELL_TRACE(2, u"\nCTest               : %d", ++evaluated);
    EXPECT_EQ(capture.Text(), u"\nCTest               : 1");
    EXPECT_EQ(evaluated, 1);
}

// Fixed system facts for exact prefixes.
platform::LocalTime FixedTime() {
    return {2024, 3, 5, 7, 8, 9, 45};
}

// Fills the record with fixed values and reports cb as its filled size. The 1023 bytes above 3000
// kB show that the prefix rounds down: it prints 03000kB, not 03001kB.
bool Counters(platform::ProcessMemoryCounters& counters, uint32_t cb) {
    counters.cb = cb;
    counters.pagefileUsage = 2048u * 1024u;
    counters.privateBytes = 3000u * 1024u + 1023u;
    counters.workingSet = 123456u * 1024u;
    return true;
}
bool FullCounters(platform::ProcessMemoryCounters& c) {
    return Counters(c, 80);
}
// 76 lies between the bounds 72 and 80: the prefix then takes PB from pagefileUsage, 2048 kB, and
// shows MU as 0.
bool BasicCounters(platform::ProcessMemoryCounters& c) {
    return Counters(c, 76);
}
bool ShortCounters(platform::ProcessMemoryCounters& c) {
    return Counters(c, 64);
}
bool NoCounters(platform::ProcessMemoryCounters&) {
    // Leaves an error code behind on purpose, so a test can tell whether Trace gives the caller's
    // last error back.
    platform::SetLastError(platform::kErrorAccessDenied);
    return false;
}
bool SevenHandles(uint32_t& count) {
    count = 7;
    return true;
}

// Replaces the clock, memory and handle sources around each test, so that prefixes can be compared
// as exact text. The processor number and thread id stay real.
class TracePrefix : public testing::Test {
protected:
    void SetUp() override {
        platform::SetLocalTimeSourceForTesting(&FixedTime);
        platform::SetProcessMemoryInfoSourceForTesting(&FullCounters);
        platform::SetProcessHandleCountSourceForTesting(&SevenHandles);
    }
    void TearDown() override {
        // A null source brings the system's own back. The name is set by SetAppName, so it is put
        // back here as well.
        platform::SetLocalTimeSourceForTesting(nullptr);
        platform::SetProcessMemoryInfoSourceForTesting(nullptr);
        platform::SetProcessHandleCountSourceForTesting(nullptr);
        g_Debug.SetAppName(u"VANTRELL");
    }

    // The line that Trace(1, format) yields with the changed settings.
    template <typename Change> std::u16string Line(Change change, const char16_t* format) {
        TraceCapture capture(1);
        // Runs after the capture is created, so a change may also override the settings the
        // capture made.
        Configure(change);
        g_Debug.Trace(1, format);
        return capture.Text();
    }
};

struct PrefixRow {
    const char* name;
    void (*change)(CDebug::Settings&);
    std::u16string expected;
};

TEST_F(TracePrefix, EachSwitchAddsItsPrefix) {
    // The id is known only at run time, so the expected text is built with the same format; ids
    // above five digits widen it.
    const std::u16string thread =
        platform::FormatString(u"(%05d) ", static_cast<int>(platform::GetCurrentThreadId()));
    const PrefixRow rows[] = {
        {"none", [](CDebug::Settings&) {}, u"\nmsg"},
        {"date", [](CDebug::Settings& s) { s.dateStampOn = 1; }, u"\n[2024-03-05] msg"},
        {"time", [](CDebug::Settings& s) { s.timeStampOn = 1; }, u"\n[07:08:09.045] msg"},
        {"thread", [](CDebug::Settings& s) { s.threadIdOn = 1; }, u"\n" + thread + u"msg"},
        {"memory", [](CDebug::Settings& s) { s.memUsageOn = 1; },
         u"\n{PB 03000kB, MU 123456kB} msg"},
        {"handles", [](CDebug::Settings& s) { s.handleCountOn = 1; }, u"\n{007 H} msg"},
        {"application name", [](CDebug::Settings& s) { s.appNameOn = 1; }, u"\nVANTRELL:      msg"},
    };
    for (const PrefixRow& row : rows) {
        EXPECT_EQ(Utf8(Line(row.change, u"\nmsg")), Utf8(row.expected)) << row.name;
    }
}

TEST_F(TracePrefix, ProcessorPrefixIsTheProcessorNumber) {
    const std::u16string line = Line([](CDebug::Settings& s) { s.cpuIdOn = 1; }, u"msg");
    EXPECT_EQ(Shape(line), "#N msg");
    // Shape hides how many digits there are, so the length is checked apart.
    EXPECT_GE(Utf8(line).size(), std::string("#00 msg").size()) << "at least two digits";
}

TEST_F(TracePrefix, PrefixesComeInTheirOrderAfterTheLineBreaks) {
    const std::u16string line = Line(
        [](CDebug::Settings& s) {
            s.dateStampOn = s.timeStampOn = s.threadIdOn = s.cpuIdOn = 1;
            s.memUsageOn = s.handleCountOn = s.appNameOn = 1;
        },
        u"\n\nCTest               : all");
    const std::u16string thread =
        platform::FormatString(u"(%05d) ", static_cast<int>(platform::GetCurrentThreadId()));
    const std::u16string expected = u"\n\n[2024-03-05] [07:08:09.045] " + thread + u"#N " +
                                    u"{PB 03000kB, MU 123456kB} {007 H} " +
                                    u"VANTRELL:      CTest               : all";
    EXPECT_EQ(Shape(line), Shape(expected));
    // The 28 characters are the date prefix with 13 and the time prefix with 15, each with its
    // space, after 2 breaks. Up to the thread id the text is exact; the processor number behind it
    // varies, so the rest is compared by shape only.
    EXPECT_EQ(line.substr(0, 2 + 28 + thread.size()), expected.substr(0, 2 + 28 + thread.size()));
}

TEST_F(TracePrefix, MemoryPrefixFollowsTheFilledRecordSize) {
    const auto memoryOn = [](CDebug::Settings& s) { s.memUsageOn = 1; };
    platform::SetProcessMemoryInfoSourceForTesting(&BasicCounters);
    EXPECT_EQ(Utf8(Line(memoryOn, u"m")), "{PB 02048kB, MU 00000kB} m") << "72 to 79 bytes";
    platform::SetProcessMemoryInfoSourceForTesting(&ShortCounters);
    EXPECT_EQ(Utf8(Line(memoryOn, u"m")), "{PB 00000kB, MU 00000kB} m") << "below 72 bytes";
    platform::SetProcessMemoryInfoSourceForTesting(&NoCounters);
    EXPECT_EQ(Utf8(Line(memoryOn, u"m")), "m") << "no counters";
}

// Name and colon are padded to 14 characters and a space follows. "VANTRELL:" has 9 and gets 5
// more, 13 letters with the colon fill the width, and 16 letters are kept whole and push the
// message on.
TEST_F(TracePrefix, ApplicationNameIsFollowedByAColon) {
    const auto nameOn = [](CDebug::Settings& s) { s.appNameOn = 1; };
    g_Debug.SetAppName(u"ABCDEFGHIJKLM");
    EXPECT_EQ(Utf8(Line(nameOn, u"m")), "ABCDEFGHIJKLM: m") << "13 characters";
    g_Debug.SetAppName(u"ABCDEFGHIJKLMNOP");
    EXPECT_EQ(Utf8(Line(nameOn, u"m")), "ABCDEFGHIJKLMNOP: m") << "longer than the width";
}

TEST_F(TracePrefix, RealSystemFactsFillTheirPrefixes) {
    platform::SetProcessMemoryInfoSourceForTesting(nullptr);
    platform::SetProcessHandleCountSourceForTesting(nullptr);
    const std::u16string line =
        Line([](CDebug::Settings& s) { s.memUsageOn = s.handleCountOn = 1; }, u"m");
    EXPECT_EQ(Shape(line), "{PB NkB, MU NkB} {N H} m");
    EXPECT_EQ(line.find(u' '), 3u);
}

TEST(TraceBuffer, LongMessagesAreCutAndEndInsideTheBuffer) {
    TraceCapture capture(1);
    const std::u16string message(5000, u'x');
    g_Debug.Trace(1, u"\n%s", message.c_str());
    std::u16string expected = u"\n";
    // The break and kLineBufferSize - 2 letters make kLineBufferSize - 1 characters; the last
    // place is the terminating zero's.
    expected += message.substr(0, CDebug::kLineBufferSize - 2);
    EXPECT_EQ(capture.Text(), expected);
}

TEST(TraceBuffer, APrefixThatFillsTheBufferIsReplacedByTheWarning) {
    TraceCapture capture(1);
    // The breaks leave two places, one for "a" and one for the terminating zero, so "b" is cut but
    // the line counts as fitting.
    const std::u16string fits = std::u16string(CDebug::kLineBufferSize - 2, u'\n') + u"ab";
    g_Debug.Trace(1, fits.c_str());
    EXPECT_EQ(capture.Text(), std::u16string(CDebug::kLineBufferSize - 2, u'\n') + u"a");

    capture.Clear();
    // One break more leaves room for the zero alone, and the warning replaces the whole line
    // instead of a cut one.
    const std::u16string full = std::u16string(CDebug::kLineBufferSize - 1, u'\n') + u"ab";
    g_Debug.Trace(1, full.c_str());
    EXPECT_EQ(capture.Text(), kBufferTooSmall);

    capture.Clear();
    Configure([](CDebug::Settings& s) { s.appNameOn = 1; });
    // Ten places are left after the breaks, but the name prefix needs 15, so it is the prefix that
    // fills the buffer here.
    const std::u16string nearlyFull = std::u16string(CDebug::kLineBufferSize - 10, u'\n') + u"ab";
    g_Debug.Trace(1, nearlyFull.c_str());
    EXPECT_EQ(capture.Text(), kBufferTooSmall) << "the prefix took the last room";
}

TEST(TraceLastError, TheCallersLastErrorIsKept) {
    platform::SetProcessMemoryInfoSourceForTesting(&NoCounters);
    {
        TraceCapture capture(1);
        Configure([](CDebug::Settings& s) { s.memUsageOn = 1; });
        // Set after the configuration, directly before Trace. The failing memory source sets
        // another error during the call, so 1234 survives only if Trace restores it.
        platform::SetLastError(1234);
        g_Debug.Trace(1, u"\ntraced");
        EXPECT_EQ(platform::GetLastError(), 1234u);
        g_Debug.Trace(5, u"\nnot admitted");
        EXPECT_EQ(platform::GetLastError(), 1234u);
        EXPECT_EQ(capture.Text(), u"\ntraced");
    }
    // No fixture resets the source here, so the block above uses EXPECT checks: a failed ASSERT
    // would return before this line.
    platform::SetProcessMemoryInfoSourceForTesting(nullptr);
}

struct PiecesRow {
    const char* name;
    std::u16string line;
    std::vector<std::u16string> pieces;
};

TEST(TraceDebugger, LinesAreSentInPiecesOneForEachLine) {
    // Fits the line buffer whole, so a shorter result comes from the debugger's piece limit and
    // not from the buffer.
    const std::u16string longPiece(CDebug::kLineBufferSize - 2, u'y');
    const PiecesRow rows[] = {
        {"one leading break skipped", u"\nabc", {u"abc\n"}},
        {"no leading break", u"abc", {u"abc\n"}},
        {"pieces at every break", u"\nab\ncd", {u"ab\n", u"cd\n"}},
        {"empty piece is a break alone", u"\n\nab\n\ncd", {u"\n", u"ab\n", u"\n", u"cd\n"}},
        {"trailing break ends the line", u"ab\n", {u"ab\n"}},
        {"break only", u"\n", {}},
        {"long piece cut", longPiece, {longPiece.substr(0, CDebug::kDebuggerPieceSize) + u"\n"}},
    };
    for (const PiecesRow& row : rows) {
        TraceCapture capture(0);
        DebuggerPieces debugger;
        Configure([](CDebug::Settings& s) { s.debuggerLevel = 1; });
        // Passed through %s, so the breaks belong to the message and not to the format; the next
        // test covers breaks at the start of the format.
        g_Debug.Trace(1, u"%s", row.line.c_str());
        EXPECT_EQ(debugger.Get(), row.pieces) << row.name;
    }
}

TEST(TraceDebugger, ALineWithItsOwnLeadingBreaksKeepsThemBeforeThePieces) {
    TraceCapture capture(0);
    DebuggerPieces debugger;
    Configure([](CDebug::Settings& s) { s.debuggerLevel = 1; });
    g_Debug.Trace(1, u"\n\nCTest               : x");
    EXPECT_EQ(debugger.Get(), (std::vector<std::u16string>{u"\n", u"CTest               : x\n"}));
}

bool ThrowingCounters(platform::ProcessMemoryCounters&) {
    throw std::bad_alloc();
}

TEST(TraceFailure, AnExceptionWritesTheExceptionTextToEachAdmittedOutput) {
    platform::SetProcessMemoryInfoSourceForTesting(&ThrowingCounters);
    {
        TraceCapture capture(2);
        DebuggerPieces debugger;
        // The memory prefix must be on, or the throwing source is not called. Both outputs stand
        // at level 2, the line's own level, so both admit it.
        Configure([](CDebug::Settings& s) { s.memUsageOn = 1, s.debuggerLevel = 2; });
        platform::SetLastError(77);
        g_Debug.Trace(2, u"\nCTest               : lost");
        EXPECT_EQ(platform::GetLastError(), 77u);
        EXPECT_EQ(capture.Text(), kException);
        // The first of the two leading breaks is skipped, the second becomes a piece alone, and
        // the closing break ends the text's piece.
        EXPECT_EQ(
            debugger.Get(),
            (std::vector<std::u16string>{
                u"\n", u"################# EXCEPTION in CDebug::Trace() #################\n"}));
    }
    platform::SetProcessMemoryInfoSourceForTesting(nullptr);
}

TEST(TraceThreads, LinesFromSeveralThreadsArriveWhole) {
    TraceCapture capture(5);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                VANTRELL_TRACE(3, u"\nCTest               : thread %d line %03d", t, i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::string text = capture.Utf8();
    std::string expected;
    for (int i = 0; i < kThreads * kLines; ++i) {
        // Each line has the same shape whichever thread wrote it, so the order does not matter,
        // while a line broken into by another changes the text.
        expected += "\nCTest               : thread N line N";
    }
    EXPECT_EQ(Shape(capture.Text()), expected);
    // Shape would hide missing digits, so the length is checked too: 40 characters for each of 800
    // lines, 32000 in all.
    EXPECT_EQ(text.size(), static_cast<size_t>(kThreads * kLines) * 40u);
}

} // namespace
