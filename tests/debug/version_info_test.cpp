// CFileVersionInfo and the load banner, over version records written into copies of this program.
#include "debug/file_version_info.h"
#include "debug/load_banner.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "platform/tooling/program.h"
#include "platform/version_info.h"
#include "platform/version_resource.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::VersionTranslation;

// Checks the version reader and the load banner against real files. WriteProgram copies the
// running program, overlays the version record inside the copy with one from BuildRecord, and
// returns the name that a test hands to CFileVersionInfo or PrintLoadBanner. OwnImage supplies the
// program's bytes and the record's position, shared by all tests of the process and never altered.
// The fixture adds a scratch folder and replaceable system answers, which TearDown removes and
// puts back. A TraceCapture must exist before the call whose trace text is compared.
constexpr VersionTranslation kUsEnglish{0x0409, 1200};

// What a test record says; the rest of a record is fixed.
struct Record {
    // Goes into the string table as text and is independent of the binary fileVersion, so a test
    // can change one without the other.
    std::u16string productVersion = u"4.5.6";
    // Four parts that end up packed in pairs into 32-bit words: 4 and 5 give 0x00040005 in
    // dwFileVersionMS.
    platform::VersionNumber fileVersion{4, 5, 6, 0};
    // The list that language lookups walk. It may be empty, and it does not move the string table,
    // which BuildRecord keeps under kUsEnglish.
    std::vector<VersionTranslation> translations{kUsEnglish};
};

// Equal records must give equal bytes, because ReadingRetriesInTheWow64FolderToo compares a block
// read from a file with a freshly built one.
std::vector<uint8_t> BuildRecord(const Record& record) {
    const platform::VersionString strings[] = {
        {u"ProductName", u"VANTRELL"},
        {u"ProductVersion", record.productVersion},
    };
    platform::VersionResourceValues values;
    values.fileVersion = record.fileVersion;
    // The binary product version repeats the file version; record.productVersion reaches the
    // string table only.
    values.productVersion = record.fileVersion;
    // The table's key joins language and code page in hex: 0x0409 and 1200, which is 0x04B0, give
    // the 040904B0 seen in the query paths. Records listing other languages therefore suit
    // language lookups, not string queries.
    values.stringTable = kUsEnglish;
    values.strings = strings;
    values.translations = record.translations;
    return platform::BuildVersionResource(values);
}

std::u16string OwnFile() {
    return platform::GetModuleFileName();
}

// The record the build embedded in this program.
std::vector<uint8_t> OwnRecord() {
    const std::u16string self = OwnFile();
    std::vector<uint8_t> block(platform::GetFileVersionInfoSize(self.c_str()));
    if (block.empty() || !platform::GetFileVersionInfo(self.c_str(), block.data(),
                                                       static_cast<uint32_t>(block.size()))) {
        // The fatal gtest assertions need a function returning void, so this one records the
        // failure and carries on to the return.
        ADD_FAILURE() << "no version record in this program: " << platform::GetLastError();
    }
    // The system may hand out more than the record (Windows adds room of its own).
    block.resize(platform::VersionResourceLength(block));
    // OwnImage searches the file for exactly these bytes and takes their count as the room for a
    // replacement, so surplus bytes at the end would spoil both.
    return block;
}

std::string Utf8(std::u16string_view text) {
    return platform::Utf16ToUtf8(text);
}

// This program's file and where its version record lies in it, read once.
struct ProgramImage {
    // Empty when the record could not be located; offset and size are then 0 as well.
    std::vector<char> bytes;
    ptrdiff_t recordOffset = 0;
    // Also the upper limit for a replacement record, which is written in place without moving the
    // bytes behind it.
    size_t recordSize = 0;
};

// The static is filled on the first call and reused afterwards, so the file is read and searched
// once per process. Callers get a const reference and must copy the bytes before changing them.
const ProgramImage& OwnImage() {
    static const ProgramImage image = [] {
        ProgramImage read;
        const std::string path = Utf8(OwnFile());
        // read() fills existing elements and does not grow the vector, so it needs its full size
        // first.
        read.bytes.resize(fs::file_size(path));
        std::ifstream(path, std::ios::binary)
            .read(read.bytes.data(), static_cast<std::streamsize>(read.bytes.size()));
        const std::vector<uint8_t> record = OwnRecord();
        // Plain char may be signed: a file byte 0xFF would then compare as -1 against 255 and
        // never match, hence the cast to uint8_t.
        const auto at =
            std::search(read.bytes.begin(), read.bytes.end(), record.begin(), record.end(),
                        [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
        // The test for an empty record is needed because std::search reports an empty pattern as
        // found at the very start, which would pass for a valid offset 0.
        if (at == read.bytes.end() || record.empty()) {
            ADD_FAILURE() << "version record not found in this program's file";
            // With no bytes and a record size of 0, the fill and copy in WriteProgram touch
            // nothing instead of writing outside the buffer.
            read.bytes.clear();
        } else {
            read.recordOffset = at - read.bytes.begin();
            read.recordSize = record.size();
        }
        return read;
    }();
    return image;
}

// gtest builds a new fixture object for each test, so the scratch name is drawn anew and
// previousSystemInfo starts out empty.
class VersionInfo : public ::testing::Test {
protected:
    // The random number keeps test processes that run at the same time out of each other's
    // folders.
    fs::path scratch = fs::temp_directory_path() /
                       ("vantrell_version_info_" + std::to_string(std::random_device{}()));
    // The answers in force before the test's first replacement; without a value, nothing was
    // replaced and TearDown has nothing to put back.
    std::optional<platform::SystemInfoForTesting> previousSystemInfo;

    void SetUp() override { fs::create_directories(scratch); }
    void TearDown() override {
        if (previousSystemInfo) {
            // Some tests install lambdas that refer to their local variables. Those are gone once
            // the test body ends, so the answers must not stay installed for the next test.
            platform::SetSystemInfoForTesting(*previousSystemInfo);
        }
        fs::remove_all(scratch);
    }

    // Puts answers in place of the system's until the end of the test.
    void SetSystemInfo(platform::SystemInfoForTesting answers) {
        platform::SystemInfoForTesting previous =
            platform::SetSystemInfoForTesting(std::move(answers));
        // Only the first call saves what it displaced. Tests that call this in a loop get their
        // own previous row back from the second call on, and saving that would make TearDown
        // restore a test's answers.
        if (!previousSystemInfo) {
            previousSystemInfo = std::move(previous);
        }
    }

    // Writes a copy of this program, with record in place of its own, to scratch/relative.
    std::u16string WriteProgram(const fs::path& relative, const Record& record) {
        const ProgramImage& image = OwnImage();
        // A private copy, since the image is shared by all later calls.
        std::vector<char> program = image.bytes;
        const std::vector<uint8_t> replacement = BuildRecord(record);
        // The replacement must fit where the old record was: growing it would shift the rest of
        // the program file and break the offsets that lead to the record.
        EXPECT_LE(replacement.size(), image.recordSize) << "test record larger than the section";
        // Clears the whole old record first, otherwise a shorter replacement would be followed by
        // leftovers of the original.
        std::fill_n(program.begin() + image.recordOffset, image.recordSize, '\0');
        // The expectation above does not stop the test, so the minimum keeps an oversized record
        // from overwriting what follows it in the program.
        std::copy_n(replacement.begin(), std::min(replacement.size(), image.recordSize),
                    program.begin() + image.recordOffset);

        const fs::path path = scratch / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the caller opens it by name.
        std::ofstream(path, std::ios::binary)
            .write(program.data(), static_cast<std::streamsize>(program.size()));
        return Path(relative);
    }

    // Builds the name without creating anything, so it also serves for files that have to be
    // missing.
    std::u16string Path(const fs::path& relative) const {
        return platform::Utf8ToUtf16((scratch / relative).string());
    }
};

TEST_F(VersionInfo, ReadsTheTextInTheFirstLanguage) {
    const std::u16string file = WriteProgram("lib.so", {});
    TraceCapture capture(5);
    CFileVersionInfo info;
    EXPECT_EQ(std::u16string(info.GetVersionString(file.c_str(), u"ProductVersion")), u"4.5.6");
    EXPECT_EQ(info.dwLastError, 0u);
    // Comparing the whole text also fixes the order: the language is settled before the string is
    // queried. Language 0 accepts the first entry, whose code page is traced in decimal as 1200
    // but appears in hex in the path.
    EXPECT_EQ(
        capture.Utf8(),
        "\nCFileVersionInfo    : Search version info entry for lang ID 0x0000 and code page 0 ..."
        "\nCFileVersionInfo    : Version resource contains 1 language(s):"
        "\nCFileVersionInfo    : Check version resource entry with lang ID 0x0409"
        "\nCFileVersionInfo    : ... version info entry for lang ID 0x0000 found "
        "(Return: Lang ID 0x0409, Code page 1200)!"
        "\nCFileVersionInfo    : Query version info string "
        "\"\\StringFileInfo\\040904B0\\ProductVersion\""
        "\nCFileVersionInfo    : Version info string for \"ProductVersion\": \"4.5.6\"");
}

TEST_F(VersionInfo, EmptyTranslationListLeavesTheTextEmpty) {
    Record record;
    record.translations.clear();
    const std::u16string file = WriteProgram("lib.so", record);
    {
        // The inner block ends this capture before the one at level 1 begins.
        TraceCapture capture(5);
        CFileVersionInfo info;
        EXPECT_EQ(std::u16string(info.GetVersionString(file.c_str(), u"ProductVersion")), u"");
        // The ProductVersion string is still in the record, but without a language no path to it
        // can be formed. The lookup stops with this error, traced as 0x717, and no query line
        // follows.
        EXPECT_EQ(info.dwLastError, platform::kErrorResourceLangNotFound);
        EXPECT_EQ(capture.Utf8(),
                  "\nCFileVersionInfo    : Search version info entry for lang ID 0x0000 and code "
                  "page 0 ..."
                  "\nCFileVersionInfo    : Version resource contains 0 language(s):"
                  "\nCFileVersionInfo    : ... version info entry for lang ID 0x0000 NOT found "
                  "(Return: Lang ID 0x0000, Code page 0)!"
                  "\nCFileVersionInfo    : ERROR 0x717! ContainsLanguageId() FAILED!");
    }
    TraceCapture capture(1);
    PrintLoadBanner(u"VANTRELL", file.c_str());
    // The banner goes on after the failed text lookup. The file version comes from the binary part
    // of the record, which needs no language, so 4.05.06 still appears.
    EXPECT_NE(
        capture.Utf8().find("\nCFileVersionInfo    : ERROR 0x717! ContainsLanguageId() FAILED!"
                            "\n    Product Version : \n       File Version : 4.05.06\n"),
        std::string::npos)
        << capture.Utf8();
}

TEST_F(VersionInfo, UnprintableCharactersShowAsQuestionMarks) {
    struct Row {
        const char* name;
        std::u16string text;
        std::u16string shown;
    };
    // Some literals are split because a hex escape takes all hex digits that follow: "\x01" and
    // "7" written together would be the single character 0x17. Each unprintable unit becomes one
    // question mark, while the valid surrogate pair of the last row stays intact.
    const Row rows[] = {
        {"control character",
         u"1.0\x01"
         u"7",
         u"1.0?7"},
        {"tab and line break", u"1\t2\n3", u"1?2?3"},
        {"delete and C1 controls",
         u"a\x7F"
         u"b\x85"
         u"c",
         u"a?b?c"},
        {"lone surrogates", u"x\xD800y\xDC00", u"x?y?"},
        {"letters, punctuation and blanks", u"Build 7 (\u00e9t\u00e9) \U0001F600!",
         u"Build 7 (\u00e9t\u00e9) \U0001F600!"},
    };
    for (const Row& row : rows) {
        Record record;
        record.productVersion = row.text;
        const std::u16string file = WriteProgram(std::string(row.name) + ".so", record);
        CFileVersionInfo info;
        // Both sides are converted to UTF-8 so that a mismatch prints as readable text.
        EXPECT_EQ(Utf8(info.GetVersionString(file.c_str(), u"ProductVersion")), Utf8(row.shown))
            << row.name;
    }
}

TEST_F(VersionInfo, TakesTheEntryOfTheRequestedLanguage) {
    Record record;
    record.translations = {{0x0407, 1252}, {0x040C, 1200}};
    // ContainsLanguageId works on a block in memory, so no program file is written here.
    const std::vector<uint8_t> block = BuildRecord(record);
    struct Row {
        const char* name;
        uint16_t requested;
        bool found;
        VersionTranslation returned;
        const char* checked; // languages traced as checked, in order
    };
    // The search stops at the first match: 0x0000 takes the first entry, 0x040C passes over one,
    // and 0x0411 goes through both and leaves its arguments as they were.
    const Row rows[] = {
        {"any language", 0x0000, true, {0x0407, 1252}, "0x0407"},
        {"second entry", 0x040C, true, {0x040C, 1200}, "0x0407 0x040C"},
        {"missing language", 0x0411, false, {0x0411, 7}, "0x0407 0x040C"},
    };
    for (const Row& row : rows) {
        TraceCapture capture(5);
        uint16_t langId = row.requested;
        // No entry uses code page 7, so its survival shows that a failed search did not write to
        // the argument.
        uint16_t codePage = 7;
        EXPECT_EQ(CFileVersionInfo::ContainsLanguageId(block.data(), langId, codePage), row.found)
            << row.name;
        EXPECT_EQ(langId, row.returned.language) << row.name;
        EXPECT_EQ(codePage, row.returned.codePage) << row.name;
        std::string checked;
        const std::string entry = "Check version resource entry with lang ID ";
        const std::string text = capture.Utf8();
        // Gathers the six characters after each hit, such as "0x0407", in trace order, which shows
        // which entries were looked at and where the search stopped.
        for (size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1)) {
            checked += checked.empty() ? "" : " ";
            checked += text.substr(at + entry.size(), 6);
        }
        EXPECT_EQ(checked, row.checked) << row.name;
        EXPECT_NE(text.find("contains 2 language(s):"), std::string::npos) << row.name;
        EXPECT_NE(text.find(row.found ? " found (Return" : " NOT found (Return"), std::string::npos)
            << row.name;
    }
}

TEST_F(VersionInfo, FileMissingUnderTheSystemFolderIsFoundInTheWow64Folder) {
    WriteProgram("SysWOW64/pq/lib.so", {});
    fs::create_directories(scratch / "System32" / "pq"); // only the file is missing there
    const std::u16string systemDirectory = Path("System32");
    const std::u16string wow64Directory = Path("SysWOW64");
    platform::SystemInfoForTesting answers;
    // The lambdas capture by value and so keep their own copies of the folder names.
    answers.systemDirectory = [=] { return systemDirectory; };
    answers.wow64SystemDirectory = [=] { return std::optional<std::u16string>(wow64Directory); };
    SetSystemInfo(answers);

    struct Row {
        const char* name;
        std::u16string prefix; // before the system folder in the file name, kept in the retry
    };
    // The second row puts text before the system folder that still leads to the same place, as
    // /proc/self/root does on Linux. The folder must therefore be recognised inside the name and
    // not just at its start.
    const Row rows[] = {
        {"system folder at the start", u""},
        {"system folder after a prefix",
         platform::CurrentSystemKind() == platform::SystemKind::Windows ? u"\\\\.\\"
                                                                        : u"/proc/self/root"},
    };
    for (const Row& row : rows) {
        const std::u16string file = row.prefix + systemDirectory + u"/pq/lib.so";
        TraceCapture capture(3);
        CFileVersionInfo info;
        EXPECT_EQ(std::u16string(info.GetVersionString(file.c_str(), u"ProductVersion")), u"4.5.6")
            << row.name;
        EXPECT_EQ(info.dwLastError, 0u) << row.name;
        // The retried name is put together from the prefix, the WOW64 folder and whatever followed
        // the system folder, here "/pq/lib.so".
        EXPECT_EQ(capture.Utf8(),
                  "\nCFileVersionInfo    : System dir is: \"" + Utf8(systemDirectory) +
                      "\"\nCFileVersionInfo    : Module system location is: \"/pq/lib.so\""
                      "\nCFileVersionInfo    : Check WOW64 system path: \"" +
                      Utf8(row.prefix + wow64Directory) + "/pq/lib.so\"")
            << row.name;
        platform::FixedFileInfo fixed{};
        EXPECT_TRUE(info.GetFixedFileInfo(file.c_str(), fixed)) << row.name;
        // Major version 4 in the high half and minor version 5 in the low half.
        EXPECT_EQ(fixed.dwFileVersionMS, 0x00040005u) << row.name;
    }
}

TEST_F(VersionInfo, MissingFileWithoutWow64Retry) {
    // This copy exists for both rows, so a retry that should not happen would succeed and return
    // "4.5.6" instead of an empty text.
    WriteProgram("SysWOW64/lib.so", {});
    fs::create_directories(scratch / "System32"); // only the files are missing
    fs::create_directories(scratch / "elsewhere");
    const std::u16string systemDirectory = Path("System32");
    const std::u16string wow64Directory = Path("SysWOW64");
    struct Row {
        const char* name;
        std::u16string file;
        bool offersWow64;
        bool tracesSystemLocation;
    };
    const Row rows[] = {
        {"no WOW64 folder on this system", systemDirectory + u"/lib.so", false, false},
        {"file outside the system folder", Path("elsewhere/lib.so"), true, false},
    };
    for (const Row& row : rows) {
        platform::SystemInfoForTesting answers;
        answers.systemDirectory = [=] { return systemDirectory; };
        // Captures row by reference, which holds because the next pass installs new answers before
        // anything asks again.
        answers.wow64SystemDirectory = [&] {
            return row.offersWow64 ? std::optional<std::u16string>(wow64Directory) : std::nullopt;
        };
        SetSystemInfo(answers);
        TraceCapture capture(3);
        CFileVersionInfo info;
        EXPECT_EQ(std::u16string(info.GetVersionString(row.file.c_str(), u"ProductVersion")), u"")
            << row.name;
        EXPECT_EQ(info.dwLastError, platform::kErrorFileNotFound) << row.name;
        // A retry would add the lines on the module location and the WOW64 path; their absence
        // shows that the first failure was final.
        EXPECT_EQ(capture.Utf8(),
                  "\nCFileVersionInfo    : System dir is: \"" + Utf8(systemDirectory) +
                      "\"\nCFileVersionInfo    : ERROR 0x2! GetFileVersionInfoSize() (\"" +
                      Utf8(row.file) + "\") FAILED!")
            << row.name;
    }
}

TEST_F(VersionInfo, ReadingRetriesInTheWow64FolderToo) {
    WriteProgram("SysWOW64/lib.so", {});
    fs::create_directories(scratch / "System32"); // only the file is missing there
    const std::u16string systemDirectory = Path("System32");
    const std::u16string wow64Directory = Path("SysWOW64");
    platform::SystemInfoForTesting answers;
    answers.systemDirectory = [=] { return systemDirectory; };
    answers.wow64SystemDirectory = [=] { return std::optional<std::u16string>(wow64Directory); };
    SetSystemInfo(answers);

    const std::u16string file = systemDirectory + u"/lib.so";
    const std::u16string redirected = wow64Directory + u"/lib.so";
    // The size is asked for under the redirected name because this platform call is made directly,
    // without the retry of CFileVersionInfo, and the plain name does not exist.
    std::vector<uint8_t> block(platform::GetFileVersionInfoSize(redirected.c_str()));
    ASSERT_FALSE(block.empty());
    // Gets the System32 name, so it has to find its own way to the WOW64 folder.
    EXPECT_TRUE(CFileVersionInfo::ReadVersionData(file.c_str(), block.data(),
                                                  static_cast<uint32_t>(block.size())));
    block.resize(platform::VersionResourceLength(block)); // Windows adds room of its own
    EXPECT_EQ(block, BuildRecord({}));
}

// One argument is unusable in each call: null name, empty name, null buffer, zero size. The error
// code is checked after the last call only.
TEST_F(VersionInfo, ReadVersionDataRefusesWhatItCannotUse) {
    uint8_t block[8];
    EXPECT_FALSE(CFileVersionInfo::ReadVersionData(nullptr, block, sizeof block));
    EXPECT_FALSE(CFileVersionInfo::ReadVersionData(u"", block, sizeof block));
    EXPECT_FALSE(CFileVersionInfo::ReadVersionData(u"/x", nullptr, sizeof block));
    EXPECT_FALSE(CFileVersionInfo::ReadVersionData(u"/x", block, 0));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
}

TEST_F(VersionInfo, FixedFileInformation) {
    Record record;
    record.fileVersion = {3, 14, 159, 2};
    const std::u16string file = WriteProgram("lib.so", record);
    CFileVersionInfo info;
    platform::FixedFileInfo fixed{};
    ASSERT_TRUE(info.GetFixedFileInfo(file.c_str(), fixed));
    EXPECT_EQ(info.dwLastError, 0u);
    EXPECT_EQ(fixed.dwSignature, platform::kFixedFileInfoSignature);
    // 3 and 14 pack into 0x0003000E; below, 159 is 0x9F and pairs with 2 to give 0x009F0002.
    EXPECT_EQ(fixed.dwFileVersionMS, 0x0003000Eu);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x009F0002u);

    TraceCapture capture(1);
    // Reuses the object that has just read a good file: a failed read must also drop the earlier
    // data, or stale values could be taken for those of the new file.
    EXPECT_FALSE(info.GetFixedFileInfo(Path("missing.so").c_str(), fixed));
    EXPECT_EQ(info.dwLastError, platform::kErrorFileNotFound);
    EXPECT_FALSE(info.pVersionData);
}

TEST(FileVersionInfoSetString, StoresACopyOrNothing) {
    std::unique_ptr<char16_t[]> target;
    std::u16string text = u"VANTRELL";
    char16_t* stored = CFileVersionInfo::SetString(target, text.c_str());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored, target.get());
    EXPECT_NE(stored, text.c_str());
    // Changing the source afterwards shows that target owns a copy and does not point into text.
    text[0] = u'X';
    EXPECT_EQ(std::u16string(target.get()), u"VANTRELL");
    // A null source is not merely ignored: it also clears what target held before.
    EXPECT_EQ(CFileVersionInfo::SetString(target, nullptr), nullptr);
    EXPECT_FALSE(target);
}

/// Whether text has the shape: 'A' an upper-case letter, 'a' a lower-case one, '9' a digit, '_' a
/// blank or a digit, any other character itself.
bool HasShape(const std::string& text, const std::string& shape) {
    // Equal lengths make shape[i] valid for every index of text, and they rule out a match on a
    // mere prefix.
    if (text.size() != shape.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        bool fits = false;
        // The four marker characters cannot be asked for literally. In "_9" the blank and the
        // digit of " 3" fit, and so do both digits of "14".
        switch (shape[i]) {
        case 'A':
            fits = c >= 'A' && c <= 'Z';
            break;
        case 'a':
            fits = c >= 'a' && c <= 'z';
            break;
        case '9':
            fits = digit;
            break;
        case '_':
            fits = digit || c == ' ';
            break;
        default:
            fits = c == shape[i];
            break;
        }
        if (!fits) {
            return false;
        }
    }
    return true;
}

TEST_F(VersionInfo, BannerOfThisProgram) {
    const std::vector<uint8_t> own = OwnRecord();
    const auto version =
        platform::FindVersionValue(own, u"\\StringFileInfo\\040904B0\\ProductVersion");
    ASSERT_TRUE(version);
    platform::FixedFileInfo fixed{};
    // Copied out because the value lies in a byte buffer, where it need not be aligned for direct
    // access as a FixedFileInfo.
    std::memcpy(&fixed, platform::FindVersionValue(own, u"\\")->data, sizeof fixed);
    char fileVersion[32];
    // The banner's form: the first part plain, the next two padded to two digits and the fourth
    // left out, so 4, 5, 6, 0 reads "4.05.06".
    std::snprintf(fileVersion, sizeof fileVersion, "%u.%02u.%02u", fixed.dwFileVersionMS >> 16,
                  fixed.dwFileVersionMS & 0xFFFF, fixed.dwFileVersionLS >> 16);

    platform::SystemInfoForTesting answers;
    // Pins the architecture so that the expected "x64" does not depend on the machine running the
    // test.
    answers.nativeProcessorArchitecture = [] {
        return std::optional<uint16_t>(platform::kProcessorArchitectureAmd64);
    };
    SetSystemInfo(answers);
    TraceCapture capture(1);
    // Without a file name the banner describes the running program itself, hence the comparison
    // with OwnRecord.
    PrintLoadBanner(u"VANTRELL");

    const std::string expected = "\n\n ** VANTRELL Loaded **"
                                 "\n    Product Version : " +
                                 Utf8(static_cast<const char16_t*>(version->data)) +
                                 "\n       File Version : " + fileVersion +
                                 "\n        OS platform : x64"
                                 "\n              Built : ";
    const std::string text = capture.Utf8();
    // Has to be fatal: substr below throws if text is shorter than expected, and equality here
    // proves that it is not.
    ASSERT_EQ(text.substr(0, expected.size()), expected);
    // The build stamp, as the compiler writes it: "Jan  3 2027 14:05:09".
    EXPECT_TRUE(HasShape(text.substr(expected.size()), "Aaa _9 9999 99:99:99\n")) << text;
}

TEST_F(VersionInfo, BannerOfAnUnreadableFile) {
    const std::u16string file = Path("missing.so");
    const std::string missing = "\nCFileVersionInfo    : ERROR 0x2! GetFileVersionInfoSize() (\"" +
                                Utf8(file) + "\") FAILED!";
    TraceCapture capture(1);
    PrintLoadBanner(u"VANTRELL", file.c_str());
    const std::string text = capture.Utf8();
    // The build stamp differs from build to build, so the text is cut before its label and the
    // line break in front of it remains.
    const std::string stampless = text.substr(0, text.rfind("              Built : "));
    // The error line appears once before the product version label and three times after it, as
    // the failed lookups trace into the middle of the banner. The version falls back to 0.00.00
    // and the remaining lines still follow.
    EXPECT_EQ(stampless, "\n\n ** VANTRELL Loaded **" + missing + "\n    Product Version : " +
                             missing + missing + missing + "\n       File Version : 0.00.00" +
                             "\n        OS platform : " + Utf8(OsPlatformName()) + "\n");
}

TEST_F(VersionInfo, BannerNamesThePlatform) {
    struct Row {
        const char* name;
        std::optional<uint16_t> native;
        uint16_t process;
        const char* shown;
    };
    // The native architecture wins when it is known, so native 9 with process 0 shows x64. The
    // process value decides only when the native query has no answer, as in the last two rows.
    const Row rows[] = {
        {"Itanium", 6, 0, "iA64"},
        {"x86-64", 9, 9, "x64"},
        {"x86", 0, 0, "x86"},
        {"ARM64", 12, 12, "<< Unknown!! >>"},
        {"32-bit process on a 64-bit system", 9, 0, "x64"},
        {"no native query, x86 process", std::nullopt, 0, "x86"},
        {"no native query, x86-64 process", std::nullopt, 9, "x64"},
    };
    for (const Row& row : rows) {
        platform::SystemInfoForTesting answers;
        answers.nativeProcessorArchitecture = [&] { return row.native; };
        answers.processorArchitecture = [&] { return row.process; };
        SetSystemInfo(answers);
        TraceCapture capture(1);
        // The file can be missing because the platform line does not depend on a version record.
        PrintLoadBanner(u"VANTRELL", Path("missing.so").c_str());
        // The line breaks on both ends make the match cover the whole line, so extra text after
        // the name would fail.
        EXPECT_NE(capture.Utf8().find(std::string("\n        OS platform : ") + row.shown + "\n"),
                  std::string::npos)
            << row.name;
    }
}

TEST_F(VersionInfo, BannerWithTracingOffStillAsksForThePlatform) {
    int platformQueries = 0;
    platform::SystemInfoForTesting answers;
    answers.nativeProcessorArchitecture = [&] {
        ++platformQueries;
        return std::optional<uint16_t>(9);
    };
    SetSystemInfo(answers);
    TraceCapture capture(0);
    ASSERT_FALSE(g_Debug.IsTraceOn());
    PrintLoadBanner(u"VANTRELL");
    EXPECT_EQ(capture.Utf8(), "");
    // The platform is asked for exactly once although nothing is printed, so leaving the banner
    // early when tracing is off would fail here.
    EXPECT_EQ(platformQueries, 1);
}

} // namespace
