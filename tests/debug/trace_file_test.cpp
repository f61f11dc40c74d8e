// Tests of the trace file: encoding, byte-order mark, line breaks, size limit, sharing.
#include "debug/trace.h"
#include "platform/tooling/child_process.h"
#include "platform/tooling/dynamic_library.h"

#include "trace_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace {

/// UTF-16LE bytes of ASCII text.
std::string Utf16(std::string_view ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

const std::string kMark = "\xFF\xFE";

class TraceFile : public ::testing::Test {
protected:
    /// Configures file level 1 on m_file with the given limit in megabytes (nullopt: default).
    void Configure(std::optional<uint32_t> limitMegabytes = std::nullopt) {
        // Tests call this before they create their CDebug, which then picks the values up without
        // a ReadConfiguration call. It writes the current m_file, so a test that wants another
        // path must change m_file first.
        std::string values =
            "\"FileDebugLevel\"=dword:00000001\r\n\"TraceFile\"=" + QuotedValue(m_file) + "\r\n";
        if (limitMegabytes) {
            // The digits after dword: are hexadecimal, which agrees with to_string's decimal text
            // for 0 to 9; the tests pass 0 and 1.
            values += "\"TraceFileLimit\"=dword:" + std::to_string(*limitMegabytes) + "\r\n";
        }
        m_registry.Write(values);
    }

    // Declared before m_file because members are initialised in this order and the path needs the
    // folder.
    TraceRegistry m_registry;
    std::filesystem::path m_file = m_registry.Folder() / "trace.log";
};

TEST_F(TraceFile, NewFileIsUtf16WithMarkAndCarriageReturns) {
    Configure();
    CDebug debug;
    debug.Trace(1, u"\n\nline %d\nnext", 1);
    debug.Trace(1, u"\nsecond");
    // The mark stands once, before the first line, and every \n has become \r\n, including the one
    // inside the format.
    EXPECT_EQ(ReadBytes(m_file), kMark + Utf16("\r\n\r\nline 1\r\nnext\r\nsecond"));
}

TEST_F(TraceFile, EmptyFileGetsTheMark) {
    Configure();
    // The file exists but holds no byte, so there is no encoding to keep and it is treated like a
    // new one.
    WriteBytes(m_file, "");
    CDebug debug;
    debug.Trace(1, u"\nx");
    EXPECT_EQ(ReadBytes(m_file), kMark + Utf16("\r\nx"));
}

TEST_F(TraceFile, ExistingFileKeepsItsEncoding) {
    struct Row {
        const char* name;
        std::string existing;
        std::string written; ///< what the line "\nx" adds
    };
    const Row rows[] = {
        {"marked file stays UTF-16", kMark + Utf16("a"), Utf16("\r\nx")},
        {"unmarked file stays 8-bit", "abc\r\n", "\r\nx"},
        {"one byte is 8-bit", "\xFF", "\r\nx"},
        {"FE FF is not the mark", "\xFE\xFF", "\r\nx"},
    };
    Configure();
    CDebug debug;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One CDebug serves all rows while the file's content is replaced under it, so the
        // encoding must be found again from the file at each Trace.
        WriteBytes(m_file, row.existing);
        debug.Trace(1, u"\nx");
        EXPECT_EQ(ReadBytes(m_file), row.existing + row.written);
    }
}

TEST_F(TraceFile, PieceThatCannotBeConvertedIsReplaced) {
    Configure();
    WriteBytes(m_file, "8-bit");
    CDebug debug;
    debug.Trace(1, u"\nbad \xD800 piece\nfine");
    // A lone high surrogate cannot be converted. Conversion goes piece by piece, so only the piece
    // that holds it is lost; the replacement ends in a plain \n, and the next piece still brings
    // its own \r\n.
    EXPECT_EQ(ReadBytes(m_file), "8-bit\r\n### UNICODE-to-MBCS conversion failed ###\n\r\nfine");
}

TEST_F(TraceFile, FullFileMovesAsideAndANewOneStarts) {
    Configure(1);
    // Mark and filling make exactly 1048576 bytes, 1 MB: a file that has just reached its limit
    // counts as full.
    const std::string full = kMark + std::string(1048576 - 2, 'a');
    WriteBytes(m_file, full);
    WriteBytes(m_file.string() + ".txt", "older");
    CDebug debug;
    debug.Trace(1, u"\nfresh");
    EXPECT_EQ(ReadBytes(m_file.string() + ".txt"), full);
    EXPECT_EQ(ReadBytes(m_file), kMark + Utf16("\r\nfresh"));
}

TEST_F(TraceFile, FileBelowTheLimitGrows) {
    Configure(1);
    // One byte short of 1 MB. The size is judged before the write, so the 6 new bytes may take the
    // file past the limit, to 1048581.
    const std::string almost = kMark + std::string(1048576 - 3, 'a');
    WriteBytes(m_file, almost);
    CDebug debug;
    debug.Trace(1, u"\nx");
    EXPECT_EQ(ReadBytes(m_file), almost + Utf16("\r\nx"));
    EXPECT_FALSE(std::filesystem::exists(m_file.string() + ".txt"));
}

TEST_F(TraceFile, LimitZeroMeansNoLimit) {
    Configure(0);
    const std::string big = kMark + std::string(1048576, 'a');
    WriteBytes(m_file, big);
    CDebug debug;
    debug.Trace(1, u"\nx");
    EXPECT_EQ(ReadBytes(m_file).size(), big.size() + 6);
}

TEST_F(TraceFile, FileInMissingFolderIsSkippedQuietly) {
    m_file = m_registry.Folder() / "missing" / "trace.log";
    Configure();
    CDebug debug;
    debug.Trace(1, u"\nx");
    EXPECT_FALSE(std::filesystem::exists(m_file));
}

/// The lines of a UTF-16 trace file with one mark at its start; "!" for a broken file.
std::vector<std::string> Lines(const std::string& bytes) {
    // An empty file fails here too, as it has no mark.
    if (bytes.size() % 2 != 0 || bytes.compare(0, 2, kMark) != 0) {
        return {"!"};
    }
    std::vector<std::string> lines(1);
    for (size_t i = 2; i < bytes.size(); i += 2) {
        // A second mark in the middle or text shifted by one byte puts a nonzero value here, so
        // both show as a broken file.
        if (bytes[i + 1] != 0) {
            return {"!"};
        }
        if (bytes[i] == '\n') {
            if (lines.back().empty() || lines.back().back() != '\r') {
                return {"!"};
            }
            // The \r belongs to the break, not to the line: "\r\nab" gives an empty line and "ab".
            lines.back().pop_back();
            lines.emplace_back();
        } else {
            lines.back() += bytes[i];
        }
    }
    return lines;
}

std::string WriterLine(const std::string& name, int number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05d", number);
    return name + " line " + digits + " ..................................................";
}

/// True under Wine. Its writes through a handle opened for appending only are not atomic between
/// processes: two that find the end at once write there both, the later line over the earlier.
/// Lines then stay whole only while the writers take turns, and on a busy machine a writer's
/// 20 ms wait for the mutex may run out, after which it writes without its turn.
bool AppendsOfProcessesMayOverlap() {
    platform::DynamicLibrary ntdll;
    return ntdll.Load("ntdll.dll") && ntdll.FindFunction("wine_get_version") != nullptr;
}

TEST_F(TraceFile, ProcessesWritingAtOnceKeepEveryLineWhole) {
    if (AppendsOfProcessesMayOverlap()) {
        GTEST_SKIP() << "Wine's appends of processes may overlap, so lines written without the "
                        "mutex can be lost";
    }
    Configure();
    constexpr int kLines = 300;
    const std::vector<std::string> writers = {"alpha", "beta", "gamma"};
    std::vector<std::thread> runs;
    std::vector<int> results(writers.size(), -1);
    for (size_t i = 0; i < writers.size(); ++i) {
        // i is copied because the loop moves on while the thread runs; each thread writes its own
        // element of results, so no lock is needed.
        runs.emplace_back([&, i] {
            platform::ChildProcess writer;
            if (writer.Start(TRACE_WRITER,
                             {writers[i], std::to_string(kLines), m_registry.File().string()})) {
                results[i] = writer.Wait(60000);
            }
        });
    }
    for (std::thread& run : runs) {
        run.join();
    }
    ASSERT_EQ(results, std::vector<int>(writers.size(), 0));

    std::vector<std::string> lines = Lines(ReadBytes(m_file));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), ""); // each line begins with its line break
    lines.erase(lines.begin());
    // The writers' lines mix in any order, so the 900 lines are compared as a multiset, where a
    // lost, doubled or torn one still shows.
    std::multiset<std::string> expected;
    for (const std::string& name : writers) {
        for (int number = 1; number <= kLines; ++number) {
            expected.insert(WriterLine(name, number));
        }
    }
    EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()), expected);
}

TEST_F(TraceFile, RereadsThatSwitchFilesLoseNoLine) {
    const std::filesystem::path other = m_registry.Folder() / "other.log";
    auto configure = [&](const std::filesystem::path& file) {
        m_registry.Write("\"FileDebugLevel\"=dword:1\r\n\"TraceFile\"=" + QuotedValue(file) +
                         "\r\n");
    };
    configure(m_file);
    CDebug debug;
    constexpr int kThreads = 4;
    constexpr int kLinesPerThread = 200;
    std::atomic<bool> writing{true};
    std::thread switcher([&] {
        for (int i = 0; writing; ++i) {
            configure(i % 2 == 0 ? other : m_file);
            debug.ReadConfiguration();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kLinesPerThread; ++i) {
                debug.Trace(1, u"\nline");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Cleared only after the tracing threads have ended, so the files keep switching under them to
    // the last line; both files are read after the switcher has stopped.
    writing = false;
    switcher.join();
    const size_t lineBytes = Utf16("\r\nline").size();
    size_t total = 0;
    for (const std::filesystem::path& file : {m_file, other}) {
        const std::string bytes = ReadBytes(file);
        if (!bytes.empty()) {
            // Without its one mark a file must be a whole number of 12-byte lines; a second mark
            // or a torn line leaves a remainder. The two files together hold 4 * 200 = 800 lines.
            total += (bytes.size() - kMark.size()) / lineBytes;
            EXPECT_EQ((bytes.size() - kMark.size()) % lineBytes, 0u);
        }
    }
    EXPECT_EQ(total, size_t{kThreads * kLinesPerThread});
}

} // namespace
