// Tests of the console and debugger outputs.
#include "platform/console.h"

#include "platform/tooling/program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The test writers append to these two strings. They are globals because a lambda has to capture
// nothing to convert to the plain function pointer that the setters take.
std::u16string g_console;
std::u16string g_debugger;

TEST(Console, ConsoleWritesUtf8ToStandardOutput) {
    ASSERT_TRUE(platform::AttachConsole());
    testing::internal::CaptureStdout();
    const std::u16string line = u"\nCTest : caf\u00e9 \U0001F514";
    // The first 5 units are "\nCTes" with no zero after them, so the writer must go by the length
    // it is given. The cut falls between ASCII letters and splits no surrogate pair.
    platform::WriteConsole(line.c_str(), 5);
    platform::WriteConsole(line.c_str() + 5, line.size() - 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCTest : caf\xC3\xA9 \xF0\x9F\x94\x94");
}

TEST(Console, DebuggerWritesUtf8ToStandardError) {
    if (platform::CurrentSystemKind() != platform::SystemKind::Linux) {
        GTEST_SKIP() << "the debugger is standard error on Linux; Windows has its own";
    }
    testing::internal::CaptureStderr();
    platform::WriteDebugger(u"piece \u00e9\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "piece \xC3\xA9\n");
}

TEST(Console, TestSinksReplaceTheOutputsUntilRestored) {
    const platform::ConsoleWriter testConsole = [](const char16_t* text, size_t length) {
        g_console.append(text, length);
    };
    // The setter hands back the writer it replaces, which is kept here to be put back later.
    const platform::ConsoleWriter console = platform::SetConsoleWriterForTesting(testConsole);
    const platform::DebuggerWriter debugger =
        platform::SetDebuggerWriterForTesting([](const char16_t* text) { g_debugger += text; });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Only 2 of the 3 characters are passed, so the sink must receive "ab".
    platform::WriteConsole(u"abc", 2);
    platform::WriteDebugger(u"dbg\n");
    EXPECT_EQ(platform::SetConsoleWriterForTesting(console), testConsole);
    platform::SetDebuggerWriterForTesting(debugger);
    // Written after both writers are restored, so this is the only text that may reach the
    // captured standard output.
    platform::WriteConsole(u"real", 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "real");
    EXPECT_EQ(g_console, u"ab");
    EXPECT_EQ(g_debugger, u"dbg\n");
}

} // namespace
