// Tests of the file services the trace file uses and of the 8-bit character set conversion.
#include "platform/file.h"

#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/text.h"

#include "support/not_a_file.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

namespace {

// The file services take zero-terminated UTF-16. Where a test calls c_str() directly on the
// result, the pointer is good only until the end of that full expression.
std::u16string Path(const std::filesystem::path& path) {
    return platform::Utf8ToUtf16(path.string());
}

TEST(File, MissingFileHasNoSize) {
    ScratchFolder folder;
    // Cleared first so that the code checked below must come from the failed size query.
    platform::SetLastError(0);
    EXPECT_FALSE(platform::GetFileSize(Path(folder / "missing").c_str()));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    char byte;
    EXPECT_EQ(platform::ReadFileStart(Path(folder / "missing").c_str(), &byte, 1), 0u);
}

TEST(File, AppendCreatesAndExtends) {
    ScratchFolder folder;
    // The space and the non-ASCII letter check that the name gets through the conversion to the
    // system's own form.
    const std::u16string path = Path(folder / "trace \u00e4.log");
    uint64_t expectedSize = 0;
    // The first round creates the file and the second opens the existing one, so the size seen
    // through the handle goes from 2 to 4.
    for (const char* piece : {"ab", "cd"}) {
        platform::FileHandle file = platform::OpenFileForAppend(path.c_str());
        ASSERT_NE(file, platform::kInvalidFile);
        ASSERT_TRUE(platform::WriteFile(file, piece, 2));
        EXPECT_EQ(platform::GetFileSize(file), expectedSize += 2);
        platform::CloseFile(file);
    }
    EXPECT_EQ(platform::GetFileSize(path.c_str()), 4u);
    // Filled with zeros, so the 3 bytes read below are followed by a terminator and can be
    // compared as a string.
    char start[8] = {};
    EXPECT_EQ(platform::ReadFileStart(path.c_str(), start, 3), 3u);
    EXPECT_STREQ(start, "abc");
    // Asking for 8 bytes of a 4-byte file is no error: the count returned is what was there.
    EXPECT_EQ(platform::ReadFileStart(path.c_str(), start, sizeof start), 4u);
}

TEST(File, RenameReplacesAndDeleteRemoves) {
    ScratchFolder folder;
    WriteBytes(folder / "a", "new");
    WriteBytes(folder / "a.txt", "old");
    // The target already exists with other content, and the rename must replace it instead of
    // failing.
    ASSERT_TRUE(platform::RenameFile(Path(folder / "a").c_str(), Path(folder / "a.txt").c_str()));
    EXPECT_EQ(ReadBytes(folder / "a.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));
    ASSERT_TRUE(platform::DeleteFile(Path(folder / "a.txt").c_str()));
    // The second delete finds nothing and must say so through its result and the last error.
    EXPECT_FALSE(platform::DeleteFile(Path(folder / "a.txt").c_str()));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
}

TEST(File, OpenInMissingFolderFails) {
    ScratchFolder folder;
    // Opening for append creates a missing file, but not the folder it would be in.
    EXPECT_EQ(platform::OpenFileForAppend(Path(folder / "no" / "file").c_str()),
              platform::kInvalidFile);
    // Windows tells a missing folder from a missing file; Linux does not.
    const uint32_t error = platform::GetLastError();
    EXPECT_TRUE(error == platform::kErrorPathNotFound || error == platform::kErrorFileNotFound)
        << error;
}

// None of these may block or read without end; each is refused at once.
TEST(File, PathsThatAreNotFilesAreRefusedWithoutWaiting) {
    ScratchFolder folder;
    for (const NotAFile& row : PathsThatAreNotFiles(folder)) {
        SCOPED_TRACE(row.name);
        const std::u16string path = Path(row.path);
        EXPECT_TRUE(platform::IsOtherThanRegularFile(path.c_str()));
        EXPECT_EQ(platform::OpenFileForAppend(path.c_str()), platform::kInvalidFile);
        char start[2];
        EXPECT_EQ(platform::ReadFileStart(path.c_str(), start, sizeof start), 0u);
        std::string bytes;
        EXPECT_EQ(platform::ReadWholeFile(path.c_str(), 1024, bytes),
                  platform::WholeFile::NotRegular);
        // A refused path must leave no bytes behind in the output.
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(File, WholeFileIsReadUpToItsLimit) {
    ScratchFolder folder;
    WriteBytes(folder / "four", "abcd");
    const std::u16string path = Path(folder / "four");
    std::string bytes;
    EXPECT_FALSE(platform::IsOtherThanRegularFile(path.c_str()));
    // The limit is inclusive: 4 bytes with a limit of 4 are read.
    EXPECT_EQ(platform::ReadWholeFile(path.c_str(), 4, bytes), platform::WholeFile::Read);
    EXPECT_EQ(bytes, "abcd");
    EXPECT_EQ(platform::ReadWholeFile(path.c_str(), 3, bytes), platform::WholeFile::TooLarge);
    // `bytes` held "abcd" from the read before, so a file over the limit must empty it and not
    // leave old content or the first 3 bytes.
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(platform::ReadWholeFile(Path(folder / "none").c_str(), 4, bytes),
              platform::WholeFile::Missing);
    // A missing path also gives false, so false does not mean that a regular file exists.
    EXPECT_FALSE(platform::IsOtherThanRegularFile(Path(folder / "none").c_str()));
}

TEST(AnsiCodePage, AsciiConvertsAndLoneSurrogateFails) {
    std::string out = "x";
    ASSERT_TRUE(platform::AppendAnsiCodePage(out, u"abc 123"));
    EXPECT_EQ(out, "xabc 123");
    // U+D800 is the first half of a surrogate pair and needs a second half after it, which "z" is
    // not. The next call tries a second half on its own.
    EXPECT_FALSE(platform::AppendAnsiCodePage(out, u"a\xD800z"));
    EXPECT_FALSE(platform::AppendAnsiCodePage(out, u"\xDC00"));
    // A failed call appends nothing, not even the "a" that could be converted before the bad unit.
    EXPECT_EQ(out, "xabc 123");
}

} // namespace
