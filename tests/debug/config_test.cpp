// Tests of the trace configuration read from the registry: values, defaults, re-reads.
#include "debug/trace.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/named_mutex.h"
#include "platform/text.h"
#include "platform/tooling/program.h"

#include "support/not_a_file.h"
#include "trace_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

/// Console output of the CDebug objects of a test, in place of standard output.
class ConsoleLines {
public:
    // The collected text is static and outlives the object, so lines left by an earlier test are
    // cleared before Receive is installed. The writer that was in force is kept for the destructor
    // to put back.
    ConsoleLines() {
        Text().clear();
        m_previous = platform::SetConsoleWriterForTesting(&Receive);
    }
    ~ConsoleLines() { platform::SetConsoleWriterForTesting(m_previous); }

    // Hands over the collected text and leaves the buffer empty, so a second call returns just
    // what was traced after the first. The interval test relies on this: its first Take gives "",
    // its second "\nafter" alone.
    std::u16string Take() {
        std::lock_guard<std::mutex> lock(Lock());
        return std::exchange(Text(), {});
    }

private:
    platform::ConsoleWriter m_previous;

    // Guards Text(), which tracing threads append to through Receive while the test thread may
    // call Take.
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::u16string& Text() {
        static std::u16string text;
        return text;
    }
    // Stands in for the console writer. It is a static member without an object to work on, which
    // is why the text and its lock are static too.
    static void Receive(const char16_t* text, size_t length) {
        std::lock_guard<std::mutex> lock(Lock());
        Text().append(text, length);
    }
};

/// A tick count that the test sets.
class FixedTicks {
public:
    // The tick count is set before the source is installed, so the first read through it already
    // gives `start`. Create this before the CDebug, whose re-read interval counts from the ticks
    // at its first configuration read.
    explicit FixedTicks(uint32_t start) {
        s_ticks = start;
        platform::SetTickCountSourceForTesting([] { return s_ticks.load(); });
    }
    ~FixedTicks() { platform::SetTickCountSourceForTesting(nullptr); }
    void Set(uint32_t ticks) { s_ticks = ticks; }

private:
    static inline std::atomic<uint32_t> s_ticks{0};
};

// The tests write the registry first and then create a CDebug, because the constructor reads the
// configuration. The CDebug is a local of the test body, so it is gone before m_console puts the
// previous writer back and before m_registry ends.
class TraceConfiguration : public ::testing::Test {
protected:
    TraceRegistry m_registry;
    ConsoleLines m_console;
};

TEST_F(TraceConfiguration, NoRegistryMeansEverythingOff) {
    CDebug debug;
    EXPECT_FALSE(debug.IsTraceOn());
    const CDebug::Settings settings = debug.GetSettings();
    EXPECT_EQ(settings.consoleLevel + settings.debuggerLevel + settings.fileLevel, 0u);
    debug.Trace(1, u"\nnothing");
    EXPECT_EQ(m_console.Take(), u"");
}

// The values run from 1 to 11 without a repeat, so a value that lands in the wrong setting shows
// up as a wrong number. DynamicUpdate is passed as the second argument of Write, apart from the
// application's own values.
TEST_F(TraceConfiguration, EveryValueReachesItsSetting) {
    m_registry.Write("\"TimeStampOn\"=dword:00000001\r\n\"DateStampOn\"=dword:00000002\r\n"
                     "\"ThreadIdOn\"=dword:00000003\r\n\"CpuIdOn\"=dword:00000004\r\n"
                     "\"AppNameOn\"=dword:00000005\r\n\"MemUsageOn\"=dword:00000006\r\n"
                     "\"HandleCountOn\"=dword:00000007\r\n\"ConDebugLevel\"=dword:00000008\r\n"
                     "\"WinDebugLevel\"=dword:00000009\r\n\"FileDebugLevel\"=dword:0000000a\r\n",
                     "\"DynamicUpdate\"=dword:0000000b\r\n");
    CDebug debug;
    const CDebug::Settings s = debug.GetSettings();
    EXPECT_EQ(s.timeStampOn, 1u);
    EXPECT_EQ(s.dateStampOn, 2u);
    EXPECT_EQ(s.threadIdOn, 3u);
    EXPECT_EQ(s.cpuIdOn, 4u);
    EXPECT_EQ(s.appNameOn, 5u);
    EXPECT_EQ(s.memUsageOn, 6u);
    EXPECT_EQ(s.handleCountOn, 7u);
    EXPECT_EQ(s.consoleLevel, 8u);
    EXPECT_EQ(s.debuggerLevel, 9u);
    EXPECT_EQ(s.fileLevel, 10u);
    EXPECT_EQ(s.dynamicUpdate, 11u);
    EXPECT_TRUE(debug.IsTraceOn());
}

// The type decides, not the content: the four binary bytes 02,00,00,00 would make a little-endian
// 2, and the text "3" reads as a number, yet both levels stay 0.
TEST_F(TraceConfiguration, ValuesOfAnotherTypeLeaveTheDefault) {
    m_registry.Write("\"ConDebugLevel\"=\"3\"\r\n\"WinDebugLevel\"=hex:02,00,00,00\r\n");
    CDebug debug;
    EXPECT_EQ(debug.GetSettings().consoleLevel, 0u);
    EXPECT_EQ(debug.GetSettings().debuggerLevel, 0u);
    EXPECT_FALSE(debug.IsTraceOn());
}

TEST_F(TraceConfiguration, ReadsTheKeyOfTheApplicationName) {
    // The text brings a key header of its own, so the second ConDebugLevel belongs to the key
    // OTHER. The level goes from 1 to 4 once the name is changed and the configuration read again.
    m_registry.Write("\"ConDebugLevel\"=dword:00000001\r\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug\\OTHER]\r\n"
                     "\"ConDebugLevel\"=dword:00000004\r\n");
    CDebug debug;
    EXPECT_EQ(debug.GetSettings().consoleLevel, 1u);
    debug.SetAppName(u"OTHER");
    debug.ReadConfiguration();
    EXPECT_EQ(debug.GetSettings().consoleLevel, 4u);
}

TEST_F(TraceConfiguration, DynamicUpdateAloneSwitchesTracingOn) {
    m_registry.Write("", "\"DynamicUpdate\"=dword:00000005\r\n");
    CDebug debug;
    // Tracing counts as on although the three levels are 0. Call sites ask IsTraceOn before they
    // call Trace, and Trace is where the timed re-read happens, so an "off" here would keep a
    // later change of the registry from being noticed.
    EXPECT_TRUE(debug.IsTraceOn());
    debug.Trace(1, u"\nno output");
    EXPECT_EQ(m_console.Take(), u"");
}

TEST_F(TraceConfiguration, WithoutTheApplicationKeyLevelsStaySwitchesGoOff) {
    m_registry.Write("\"ConDebugLevel\"=dword:00000002\r\n\"TimeStampOn\"=dword:00000001\r\n");
    CDebug debug;
    // The third argument leaves the application's key out of the file. The re-read then keeps the
    // console level at 2 but sets the time stamp switch to 0, and IsTraceOn answers false despite
    // the level that stayed.
    m_registry.Write("", "", false);
    debug.ReadConfiguration();
    EXPECT_EQ(debug.GetSettings().consoleLevel, 2u);
    EXPECT_EQ(debug.GetSettings().timeStampOn, 0u);
    EXPECT_FALSE(debug.IsTraceOn());
}

TEST_F(TraceConfiguration, ConsoleLevelSendsLinesToTheConsole) {
    m_registry.Write("\"ConDebugLevel\"=dword:00000003\r\n");
    CDebug debug;
    // A line passes when its level is at most the configured one: 3 passes at level 3, 4 does not.
    debug.Trace(3, u"\nthree %d", 3);
    debug.Trace(4, u"\nfour");
    EXPECT_EQ(m_console.Take(), u"\nthree 3");
}

TEST_F(TraceConfiguration, FileLevelZeroCreatesNoFile) {
    const std::filesystem::path file = m_registry.Folder() / "trace.log";
    m_registry.Write("\"TraceFile\"=" + QuotedValue(file) + "\r\n\"FileDebugLevel\"=dword:0\r\n");
    {
        CDebug debug;
        EXPECT_FALSE(debug.IsTraceOn());
        debug.Trace(1, u"\nline");
    }
    // Checked after the CDebug has ended, so a file created as late as its destructor would be
    // noticed too.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TraceConfiguration, ExpandableTraceFileNamesFileAndMutex) {
    if (platform::CurrentSystemKind() != platform::SystemKind::Linux) {
        GTEST_SKIP() << "a file named \"c:\\t.log\" and the mutex's shared-memory file are Linux's";
    }
    ScopedEnvironment folder("TCFG_TRACE_FOLDER", m_registry.Folder().Path().string());
    m_registry.Write("\"FileDebugLevel\"=dword:00000001\r\n\"TraceFile\"=" +
                     ExpandableValue(u"%TCFG_TRACE_FOLDER%/c:\\t.log") + "\r\n");
    // On Linux the colon and the backslash are ordinary characters of a file name, so this is one
    // file named "c:\t.log" in the scratch folder, not a path with a drive.
    const std::filesystem::path file = m_registry.Folder() / "c:\\t.log";
    // Rebuilds the mutex name from the expanded path: the prefix, then the path with ':' and '\'
    // turned into '_'. The end "c:\t.log" becomes "c__t.log", while the slashes of the folder
    // stay.
    std::u16string mutexName = u"CFileDebug_" + platform::Utf8ToUtf16(file.string());
    for (char16_t& c : mutexName) {
        c = c == u':' || c == u'\\' ? u'_' : c;
    }
    const std::filesystem::path segment = "/dev/shm" + platform::SystemMutexName(mutexName);
    {
        CDebug debug;
        EXPECT_TRUE(debug.IsTraceOn());
        // The mutex is there before the first line is traced, so it comes from reading the
        // configuration. After the scope it has to be gone, while the trace file stays.
        EXPECT_TRUE(std::filesystem::exists(segment)) << segment;
        debug.Trace(1, u"\nx");
    }
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(segment));
}

TEST_F(TraceConfiguration, PlainTextTraceFileIsNotExpanded) {
    // The variable is set on purpose: if the plain text value were expanded, the line would go to
    // "expanded.log" and the check for the literal name would fail.
    ScopedEnvironment folder("TCFG_TRACE_NAME", "expanded.log");
    m_registry.Write("\"FileDebugLevel\"=dword:00000001\r\n\"TraceFile\"=" +
                     QuotedValue(m_registry.Folder() / "%TCFG_TRACE_NAME%") + "\r\n");
    CDebug debug;
    debug.Trace(1, u"\nx");
    EXPECT_TRUE(std::filesystem::exists(m_registry.Folder() / "%TCFG_TRACE_NAME%"));
}

TEST_F(TraceConfiguration, ChangedTraceFileTakesTheNextLines) {
    const std::string first = (m_registry.Folder() / "first.log").string();
    const std::string second = (m_registry.Folder() / "second.log").string();
    m_registry.Write("\"FileDebugLevel\"=dword:1\r\n\"TraceFile\"=" + QuotedValue(first) + "\r\n");
    CDebug debug;
    debug.Trace(1, u"\none");
    m_registry.Write("\"FileDebugLevel\"=dword:1\r\n\"TraceFile\"=" + QuotedValue(second) + "\r\n");
    debug.ReadConfiguration();
    debug.Trace(1, u"\ntwo");
    // The byte-order mark takes 2 bytes and the five UTF-16LE characters 10, with "\n" written as
    // "\r\n". The length 12 must be given because the text contains zero bytes. The CDebug is
    // still alive here, so the lines must reach the file without waiting for its end.
    EXPECT_EQ(ReadBytes(first), std::string("\xFF\xFE\r\0\n\0o\0n\0e\0", 12));
    EXPECT_EQ(ReadBytes(second), std::string("\xFF\xFE\r\0\n\0t\0w\0o\0", 12));
}

TEST_F(TraceConfiguration, DynamicUpdateRereadsAfterItsInterval) {
    // An interval of 5 is 5 * 1024 ticks. From 102400 it ends at 107520: at 107519 the old level 1
    // still holds back a level 3 line, one tick later the new level 3 is in force.
    FixedTicks ticks(100 * 1024);
    m_registry.Write("\"ConDebugLevel\"=dword:00000001\r\n",
                     "\"DynamicUpdate\"=dword:00000005\r\n");
    CDebug debug;
    m_registry.Write("\"ConDebugLevel\"=dword:00000003\r\n",
                     "\"DynamicUpdate\"=dword:00000005\r\n");
    ticks.Set(105 * 1024 - 1);
    debug.Trace(3, u"\nbefore");
    EXPECT_EQ(m_console.Take(), u"");
    ticks.Set(105 * 1024);
    // The re-read comes before the level check, so the very line that triggers it is already
    // judged by the new level.
    debug.Trace(3, u"\nafter");
    EXPECT_EQ(m_console.Take(), u"\nafter");
}

TEST_F(TraceConfiguration, DynamicUpdateRereadsWhenTheTickCountWraps) {
    // The start lies 4096 ticks before the 32-bit count wraps. At 1024 after the wrap, 4096 + 1024
    // = 5120 ticks have passed, exactly the interval of 5 * 1024, although the new count is
    // smaller than the old one.
    FixedTicks ticks(0xFFFFF000u);
    m_registry.Write("\"ConDebugLevel\"=dword:00000001\r\n",
                     "\"DynamicUpdate\"=dword:00000005\r\n");
    CDebug debug;
    m_registry.Write("\"ConDebugLevel\"=dword:00000003\r\n",
                     "\"DynamicUpdate\"=dword:00000005\r\n");
    ticks.Set(1024);
    debug.Trace(3, u"\nwrapped");
    EXPECT_EQ(m_console.Take(), u"\nwrapped");
}

// A re-read that switched tracing off while it read the registry dropped the lines that other
// threads traced meanwhile, although the configuration said the same before and after.
TEST_F(TraceConfiguration, RereadsOfAnUnchangedConfigurationLoseNoLine) {
    // The thread id is switched off and no other prefix is configured, so an 'x' in the output can
    // come from a traced line alone.
    m_registry.Write("\"ConDebugLevel\"=dword:1\r\n\"ThreadIdOn\"=dword:0\r\n");
    CDebug debug;
    constexpr int kThreads = 4;
    constexpr int kRereads = 300;
    std::atomic<int> rereads{0};
    std::atomic<int> traced{0};
    std::thread rereader([&] {
        // The count also serves as the stop signal: the tracing threads run until it reaches
        // kRereads, so they overlap with the re-reads from start to end.
        for (; rereads < kRereads; ++rereads) {
            debug.ReadConfiguration();
        }
    });
    // Each thread traces as every call site does (IsTraceOn first) for as long as the re-reads
    // go on.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (rereads < kRereads) {
                if (debug.IsTraceOn()) {
                    debug.Trace(1, u"\nx");
                }
                // Counted whether or not IsTraceOn said yes. A pass that found tracing switched
                // off for a moment thus leaves `traced` above the number of 'x' characters, which
                // is the loss this test looks for.
                ++traced;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Both the text and the count are final only after the tracing threads and this one are
    // joined, so Take must come later.
    rereader.join();
    const std::u16string text = m_console.Take();
    EXPECT_EQ(std::count(text.begin(), text.end(), u'x'), traced.load());
}

// Lines traced while new settings are made current see the old set or the new one, never a mix.
TEST_F(TraceConfiguration, SettingsChangeAsAWhole) {
    CDebug debug;
    // Gives the eleven settings one common value, so a set mixed from two calls of ApplySettings
    // shows as two fields that differ.
    auto uniform = [](uint32_t value) {
        CDebug::Settings settings;
        for (uint32_t* field :
             {&settings.fileLevel, &settings.consoleLevel, &settings.debuggerLevel,
              &settings.timeStampOn, &settings.dateStampOn, &settings.threadIdOn, &settings.cpuIdOn,
              &settings.appNameOn, &settings.memUsageOn, &settings.handleCountOn,
              &settings.dynamicUpdate}) {
            *field = value;
        }
        return settings;
    };
    // Puts a uniform set in force before the reader starts, so that its comparison does not depend
    // on what the constructor read.
    debug.ApplySettings(uniform(0));
    std::atomic<bool> changing{true};
    std::thread reader([&] {
        while (changing) {
            const CDebug::Settings s = debug.GetSettings();
            const uint32_t v = s.fileLevel;
            // A failed ASSERT in this lambda returns from the lambda only: the reader thread ends,
            // the test is marked as failed, and the loop below still runs on to the join.
            ASSERT_TRUE(s.consoleLevel == v && s.debuggerLevel == v && s.timeStampOn == v &&
                        s.dateStampOn == v && s.threadIdOn == v && s.cpuIdOn == v &&
                        s.appNameOn == v && s.memUsageOn == v && s.handleCountOn == v &&
                        s.dynamicUpdate == v);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // The two values differ in all 32 bits, so a field that was only partly updated would
        // differ from the others as well.
        debug.ApplySettings(uniform(i % 2 == 0 ? 0 : 0xFFFFFFFF));
    }
    // Must come before the join, since the reader loops until it sees this.
    changing = false;
    reader.join();
}

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// A registry file that is no file is refused at once (a FIFO would hang the library's load) and
// reported where the levels already in force allow it.
TEST_F(TraceConfiguration, RegistryFileThatIsNotAFileIsReportedAndTreatedAsMissing) {
    m_registry.Write("\"ConDebugLevel\"=dword:1\r\n");
    CDebug debug;
    for (const NotAFile& row : PathsThatAreNotFiles(m_registry.Folder())) {
        SCOPED_TRACE(row.name);
        // Set before `fresh` is created, because the constructor already reads the registry file
        // named here.
        ScopedRegistryFile registry(row.path);
        CDebug fresh;
        // `fresh` has no level in force, so its own report goes nowhere. The single report
        // expected below comes from `debug`, which keeps console level 1 from the valid file it
        // read before the loop.
        EXPECT_FALSE(fresh.IsTraceOn());
        debug.ReadConfiguration();
        EXPECT_EQ(debug.GetSettings().consoleLevel, 1u);
        EXPECT_EQ(Utf8(m_console.Take()),
                  "\nCDebug              : ERROR 0x3F8: the registry file is not a regular file "
                  "of at most 1048576 bytes - its trace settings are not used");
    }
}

// A trace file path that names no regular file takes no line, never blocks the tracing thread,
// and is reported through the other outputs.
TEST_F(TraceConfiguration, TraceFileThatIsNotAFileIsReportedAndNotWritten) {
    ScratchFolder folder;
    for (const NotAFile& row : PathsThatAreNotFiles(folder)) {
        SCOPED_TRACE(row.name);
        m_registry.Write("\"ConDebugLevel\"=dword:1\r\n\"FileDebugLevel\"=dword:1\r\n"
                         "\"TraceFile\"=" +
                         QuotedValue(row.path) + "\r\n");
        CDebug debug;
        debug.Trace(1, u"\nline");
        // The report appears once and ahead of the line, and the line still reaches the console:
        // refusing the trace file does not disturb the other output.
        EXPECT_EQ(Utf8(m_console.Take()), "\nCDebug              : ERROR 0x5: trace file \"" +
                                              row.path.string() +
                                              "\" is not a regular file - no trace file "
                                              "written\nline");
    }
}

TEST_F(TraceConfiguration, FifoThatAppearsAtTheTraceFilePathLaterDoesNotBlock) {
    if (platform::CurrentSystemKind() != platform::SystemKind::Linux) {
        GTEST_SKIP() << "FIFOs are a Linux matter";
    }
    ScratchFolder folder;
    m_registry.Write("\"ConDebugLevel\"=dword:1\r\n\"FileDebugLevel\"=dword:1\r\n"
                     "\"TraceFile\"=" +
                     QuotedValue(folder / "a fifo") + "\r\n");
    // Created while the path does not exist yet, so reading the configuration finds nothing to
    // refuse.
    CDebug debug;
    PathsThatAreNotFiles(folder); // makes "a fifo"
    // Makes sure that the FIFO is really there; without it the test would pass without trying
    // anything.
    ASSERT_TRUE(platform::IsOtherThanRegularFile(
        platform::Utf8ToUtf16((folder / "a fifo").string()).c_str()));
    // Opening a FIFO for writing normally waits for a reader, and there is none here, so a plain
    // open would hang the test. The line reaches the console without the report that a path
    // refused at configuration gives.
    debug.Trace(1, u"\nline");
    EXPECT_EQ(m_console.Take(), u"\nline");
}

TEST(TraceSampleRegistry, SwitchesOnConsoleTimeStampsAndAnExpandedTraceFile) {
    if (platform::CurrentSystemKind() != platform::SystemKind::Linux) {
        GTEST_SKIP() << "the sample file names a trace file under /tmp";
    }
    ScopedEnvironment registry("VANTRELL_REGISTRY",
                               VANTRELL_SOURCE_DIR "/examples/trace-registry.reg");
    const std::string user = "tcfg-sample-" + std::to_string(std::rand());
    // The sample's trace file path contains the user name, so a made-up user gives this test a
    // file of its own. It has to be set before the CDebug reads and expands the path.
    ScopedEnvironment userName("USER", user);
    const std::filesystem::path file = "/tmp/vantrell-" + user + ".log";
    ConsoleLines console;
    {
        CDebug debug;
        const CDebug::Settings settings = debug.GetSettings();
        EXPECT_EQ(settings.consoleLevel, 3u);
        EXPECT_EQ(settings.fileLevel, 3u);
        EXPECT_EQ(settings.timeStampOn, 1u);
        EXPECT_EQ(settings.appNameOn, 1u);
        debug.Trace(3, u"\nsample");
    }
    // Only the line break and the opening bracket of the prefix are compared, since the time stamp
    // after them changes from run to run.
    EXPECT_EQ(console.Take().substr(0, 2), u"\n[");
    // remove answers true only if the file existed, so this both checks that the trace file was
    // written and clears it away.
    EXPECT_TRUE(std::filesystem::remove(file));
}

} // namespace
