// Reading a child program's output line by line.
#include "platform/tooling/child_process.h"
#include "platform/tooling/program.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char kWriteLinesVariable[] = "VANTRELL_CHILD_PROCESS_TEST_WRITE_LINES";

// Written through the C runtime's text stream: the line breaks are "\n" on Linux and "\r\n" on
// Windows; a "\r" inside a line and a last line without a break stay as they are.
constexpr char kLines[] = "one\ntwo\rstill two\n\nlast";
const std::vector<std::string> kLinesRead = {"one", "two\rstill two", "", "last"};

// Started by the tests below as their own child, this program writes the lines and ends before
// any test runs.
[[maybe_unused]] const bool kStartedToWriteLines = [] {
    if (std::getenv(kWriteLinesVariable) == nullptr)
        return false;
    std::fputs(kLines, stdout);
    std::fflush(stdout);
    std::_Exit(0);
}();

std::vector<std::string> ReadAllLines(platform::ChildProcess& child) {
    std::vector<std::string> lines;
    for (std::string line; child.ReadLine(line);)
        lines.push_back(line);
    return lines;
}

TEST(ChildProcess, LinesReadAlikeWhateverTheSystemsLineBreaks) {
    const ScopedEnvironment writeLines(kWriteLinesVariable, "1");
    platform::ChildProcess child;
    ASSERT_TRUE(child.Start(platform::GetExecutablePath(), {}));
    EXPECT_EQ(ReadAllLines(child), kLinesRead);
    EXPECT_EQ(child.Wait(60000), 0);
}

TEST(ChildProcess, CarriageReturnBeforeALineFeedIsPartOfTheLineBreak) {
    if (platform::CurrentSystemKind() != platform::SystemKind::Linux)
        GTEST_SKIP() << "the text stream writes a line feed alone on Linux only";
    platform::ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "printf 'one\\r\\ntwo\\n\\r\\nlast\\r'"}));
    EXPECT_EQ(ReadAllLines(child), (std::vector<std::string>{"one", "two", "", "last\r"}));
    EXPECT_EQ(child.Wait(60000), 0);
}

} // namespace
