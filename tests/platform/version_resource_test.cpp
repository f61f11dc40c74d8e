// Version resources: the block builder, the value lookup and the record embedded in binaries.
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/tooling/program.h"
#include "platform/version_info.h"
#include "platform/version_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::FindVersionValue;
using platform::VersionString;
using platform::VersionTranslation;

// Tests version records in the Windows layout from two sources: blocks built in memory from sample
// values, and the record embedded in the running test program. The in-memory tests pass
// SampleValues through BuildVersionResource and search the result with FindVersionValue, both
// intact and with bytes cut off or changed. The EmbeddedRecord tests go through the file-based
// calls, which have an order: ask for the size, load the block into a buffer of that size, then
// search it with VerQueryValue. They also check the error code left behind when a file yields no
// record.
constexpr VersionString kStrings[] = {
    {u"ProductName", u"VANTRELL"},
    {u"ProductVersion", u"2.3.45"},
    {u"Comments", u""},
};
// Two entries, so that the tests can check their order as well as their values.
constexpr VersionTranslation kTranslations[] = {{0x0409, 1200}, {0x0407, 1252}};

platform::VersionResourceValues SampleValues() {
    platform::VersionResourceValues values;
    // The file and product versions share no number, so a builder that swapped the two, or two
    // parts of one, would fail the root value test.
    values.fileVersion = {2, 3, 45, 6};
    values.productVersion = {7, 8, 9, 10};
    // This pair becomes the table's key in lookup paths, as eight hex digits: 0x0409 and 1200
    // (0x04B0) give 040904B0.
    values.stringTable = {0x0409, 1200};
    values.strings = kStrings;
    values.translations = kTranslations;
    return values;
}

// Stops at the first terminator or after value.length characters, whichever comes first, so a text
// without a terminator is not read past its stated length.
std::u16string TextOf(const platform::VersionValue& value) {
    const auto* text = static_cast<const char16_t*>(value.data);
    return std::u16string(text, std::find(text, text + value.length, u'\0'));
}

// A file that cannot be opened gives an empty vector, so callers that need content have to check
// for it.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TEST(VersionResource, RootValueIsTheFixedFileInformation) {
    const std::vector<uint8_t> block = platform::BuildVersionResource(SampleValues());
    const auto root = FindVersionValue(block, u"\\");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->length, sizeof(platform::FixedFileInfo));
    platform::FixedFileInfo info;
    // Copied out rather than read through a cast pointer, because the block is a plain byte
    // vector.
    std::memcpy(&info, root->data, sizeof info);
    EXPECT_EQ(info.dwSignature, platform::kFixedFileInfoSignature);
    EXPECT_EQ(info.dwStrucVersion, 0x00010000u);
    // Each 32-bit field packs two version parts, the earlier one in the high half: 2 and 3 give
    // 0x00020003, then 45 (0x2D) and 6 give 0x002D0006.
    EXPECT_EQ(info.dwFileVersionMS, 0x00020003u);
    EXPECT_EQ(info.dwFileVersionLS, 0x002D0006u);
    EXPECT_EQ(info.dwProductVersionMS, 0x00070008u);
    EXPECT_EQ(info.dwProductVersionLS, 0x0009000Au);
    // SampleValues does not set the file type, so this is the value a record gets by default.
    EXPECT_EQ(info.dwFileType, 2u);
}

TEST(VersionResource, LayoutIsThatOfTheWindowsRecord) {
    const std::vector<uint8_t> block = platform::BuildVersionResource(SampleValues());
    // Root: its length, 52 bytes of value, binary type, then "VS_VERSION_INFO" and padding;
    // the fixed record follows at offset 40.
    EXPECT_EQ(block[0] | block[1] << 8, static_cast<int>(block.size()));
    // Header fields are 16-bit little-endian. The three of them take 6 bytes and the key with its
    // terminator 32, which makes 38; padding to a multiple of four puts the value at 40.
    EXPECT_EQ(block[2] | block[3] << 8, 52);
    EXPECT_EQ(block[4] | block[5] << 8, 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(&block[6]), 15), u"VS_VERSION_INFO");
    EXPECT_EQ(block[40] | block[41] << 8 | block[42] << 16 | block[43] << 24, 0xFEEF04BD);
    // The length reported for the block has to agree with the root's own length field, which was
    // compared with the vector's size above.
    EXPECT_EQ(platform::VersionResourceLength(block), block.size());
}

TEST(VersionResource, TextsOfTheStringTable) {
    const std::vector<uint8_t> block = platform::BuildVersionResource(SampleValues());
    struct Row {
        const char* name;
        std::u16string_view path;
        std::u16string text;
    };
    const Row rows[] = {
        {"exact keys", u"\\StringFileInfo\\040904B0\\ProductVersion", u"2.3.45"},
        {"keys in any case", u"\\stringfileinfo\\040904b0\\PRODUCTNAME", u"VANTRELL"},
        {"doubled separators", u"\\\\StringFileInfo\\040904B0\\\\ProductName", u"VANTRELL"},
        {"empty text", u"\\StringFileInfo\\040904B0\\Comments", u""},
    };
    for (const Row& row : rows) {
        const auto value = FindVersionValue(block, row.path);
        ASSERT_TRUE(value) << row.name;
        EXPECT_TRUE(value->isText) << row.name;
        // Text lengths count characters including the terminator: "2.3.45" gives 7, and the empty
        // comment gives 1 rather than 0.
        EXPECT_EQ(value->length, row.text.size() + 1) << row.name;
        EXPECT_EQ(TextOf(*value), row.text) << row.name;
    }
}

TEST(VersionResource, TranslationListInOrder) {
    const std::vector<uint8_t> block = platform::BuildVersionResource(SampleValues());
    const auto value = FindVersionValue(block, u"\\VarFileInfo\\Translation");
    ASSERT_TRUE(value);
    // Binary values are measured in bytes, unlike texts: two translations of two 16-bit numbers
    // each make 8.
    ASSERT_EQ(value->length, 8u);
    uint16_t entries[4];
    std::memcpy(entries, value->data, sizeof entries);
    EXPECT_EQ(entries[0], 0x0409);
    EXPECT_EQ(entries[1], 1200);
    EXPECT_EQ(entries[2], 0x0407);
    EXPECT_EQ(entries[3], 1252);
}

// An empty list still has its entry in the block, so the lookup must succeed with length 0 and not
// report the path as missing.
TEST(VersionResource, EmptyTranslationListIsFoundWithLengthZero) {
    platform::VersionResourceValues values = SampleValues();
    values.translations = {};
    const std::vector<uint8_t> block = platform::BuildVersionResource(values);
    const auto value = FindVersionValue(block, u"\\VarFileInfo\\Translation");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->length, 0u);
}

TEST(VersionResource, PathsThatNameNoValue) {
    const std::vector<uint8_t> block = platform::BuildVersionResource(SampleValues());
    // In turn: a string that was not supplied, a table for another language, a step below a value
    // that has no children, a key cut short by one letter, and the root's own key, which is not
    // part of a path.
    for (std::u16string_view path :
         {u"\\StringFileInfo\\040904B0\\FileVersion", u"\\StringFileInfo\\04070000\\ProductName",
          u"\\StringFileInfo\\040904B0\\ProductVersion\\More", u"\\VarFileInfo\\Translatio",
          u"\\VS_VERSION_INFO"}) {
        EXPECT_FALSE(FindVersionValue(block, path)) << std::string(path.begin(), path.end());
    }
}

// A damaged block may give a value or none. The rule checked here is that any value handed back
// lies wholly inside the buffer.
TEST(VersionResource, DamagedBlocksNeverReadOutside) {
    const std::vector<uint8_t> good = platform::BuildVersionResource(SampleValues());
    const std::u16string_view paths[] = {u"\\", u"\\VarFileInfo\\Translation",
                                         u"\\StringFileInfo\\040904B0\\ProductVersion"};
    const auto checkInside = [](const std::vector<uint8_t>& block, std::u16string_view path) {
        if (const auto value = FindVersionValue(block, path)) {
            const auto* begin = static_cast<const uint8_t*>(value->data);
            // Text lengths are in 2-byte characters and binary lengths in bytes, so only texts are
            // doubled before the end is computed.
            const size_t bytes = value->isText ? value->length * 2u : value->length;
            EXPECT_GE(begin, block.data());
            // Equality is allowed: a value may end exactly where the block ends.
            EXPECT_LE(begin + bytes, block.data() + block.size());
        }
    };
    // Every cut of the block, with the root length left as it was or fitted to the cut.
    for (size_t size = 0; size < good.size(); ++size) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
        for (std::u16string_view path : paths) {
            checkInside(cut, path);
        }
        // The root length fills the first two bytes, so shorter cuts have no room for it. Fitting
        // it, for example 300 as 0x2C then 0x01, makes the root agree with the buffer and leaves
        // the inner lengths as the ones that run past the end.
        if (size >= 2) {
            cut[0] = static_cast<uint8_t>(size);
            cut[1] = static_cast<uint8_t>(size >> 8);
            for (std::u16string_view path : paths) {
                checkInside(cut, path);
            }
        }
    }
    // Every byte in turn set to values that break lengths, types and keys.
    for (size_t at = 0; at < good.size(); ++at) {
        for (uint8_t byte : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x05}, uint8_t{0xFF}}) {
            // Each round starts from an intact copy, so exactly one byte is changed at a time and
            // a failure points to a single position.
            std::vector<uint8_t> damaged = good;
            damaged[at] = byte;
            for (std::u16string_view path : paths) {
                checkInside(damaged, path);
            }
        }
    }
}

TEST(VersionResource, OversizedValueIsRefused) {
    // 40000 characters take 80000 bytes, more than the 65535 that a 16-bit length field can
    // express. The builder has to throw instead of storing a wrapped length.
    const std::u16string longText(40000, u'x');
    const VersionString strings[] = {{u"Comments", longText}};
    platform::VersionResourceValues values = SampleValues();
    values.strings = strings;
    EXPECT_THROW(platform::BuildVersionResource(values), std::length_error);
}

// The record the build embeds in this very program, read back from its file.
class EmbeddedRecord : public ::testing::Test {
protected:
    const std::u16string self = platform::GetModuleFileName();
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders. GoogleTest builds a new fixture for each test, so each one gets its own name.
    std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                    ("vantrell_version_" + std::to_string(std::random_device{}()));

    void SetUp() override { std::filesystem::create_directories(scratch); }
    void TearDown() override { std::filesystem::remove_all(scratch); }

    // Writes the bytes under the given name in the scratch folder and returns the path in UTF-16,
    // the form the version calls take.
    std::u16string Scratch(const char* name, const std::vector<uint8_t>& bytes) {
        WriteFile(scratch / name, bytes);
        return platform::Utf8ToUtf16((scratch / name).string());
    }
};

TEST_F(EmbeddedRecord, ReadsTheProjectVersionFromTheProgramFile) {
    // The buffer for the next call is sized from this answer. Zero means failure, so the last
    // error is printed with it.
    const uint32_t size = platform::GetFileVersionInfoSize(self.c_str());
    ASSERT_GT(size, 0u) << platform::GetLastError();
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(platform::GetFileVersionInfo(self.c_str(), block.data(), size));

    const void* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(platform::VerQueryValue(block.data(), u"\\", &data, &length));
    ASSERT_EQ(length, sizeof(platform::FixedFileInfo));
    platform::FixedFileInfo info;
    std::memcpy(&info, data, sizeof info);
    EXPECT_EQ(info.dwSignature, platform::kFixedFileInfoSignature);
    // The embedded record carries one version in both places, unlike SampleValues, where they
    // differ on purpose.
    EXPECT_EQ(info.dwProductVersionMS, info.dwFileVersionMS);
    EXPECT_EQ(info.dwProductVersionLS, info.dwFileVersionLS);

    // The version texts spell out the numbers of the fixed record (major.minor.build).
    const std::string numbers = std::to_string(info.dwFileVersionMS >> 16) + "." +
                                std::to_string(info.dwFileVersionMS & 0xFFFF) + "." +
                                std::to_string(info.dwFileVersionLS >> 16);
    for (const char16_t* key : {u"\\StringFileInfo\\040904B0\\ProductVersion",
                                u"\\StringFileInfo\\040904B0\\FileVersion"}) {
        ASSERT_TRUE(platform::VerQueryValue(block.data(), key, &data, &length));
        const auto* text = static_cast<const char16_t*>(data);
        // Reads up to the terminator, so the stored text must have one. The digits and dots are
        // ASCII and widen character by character for the comparison.
        EXPECT_EQ(std::u16string(text), std::u16string(numbers.begin(), numbers.end()));
        EXPECT_EQ(length, numbers.size() + 1);
    }
    ASSERT_TRUE(platform::VerQueryValue(block.data(), u"\\StringFileInfo\\040904B0\\ProductName",
                                        &data, &length));
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(data)), u"VANTRELL");
    ASSERT_TRUE(
        platform::VerQueryValue(block.data(), u"\\VarFileInfo\\Translation", &data, &length));
    // One translation of two 16-bit numbers, in bytes.
    ASSERT_EQ(length, 4u);
    uint16_t translation[2];
    std::memcpy(translation, data, sizeof translation);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);

    EXPECT_FALSE(platform::VerQueryValue(block.data(), u"\\StringFileInfo\\040904B0\\Nothing",
                                         &data, &length));
    // A missing name must be told apart from other failures by its error code, not just by the
    // false result.
    EXPECT_EQ(platform::GetLastError(), platform::kErrorResourceNameNotFound);
}

TEST_F(EmbeddedRecord, BlockSmallerThanTheRecordIsRefused) {
    const uint32_t size = platform::GetFileVersionInfoSize(self.c_str());
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    // The vector really has room for the whole record; only the stated size is one byte short. The
    // call must go by that number and fail rather than deliver a partial record.
    EXPECT_FALSE(platform::GetFileVersionInfo(self.c_str(), block.data(), size - 1));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInsufficientBuffer);
}

TEST_F(EmbeddedRecord, FilesWithoutARecord) {
    if (platform::CurrentSystemKind() != platform::SystemKind::Linux) {
        GTEST_SKIP() << "the record's ELF section and the codes for damaged files belong to the "
                        "Linux reader; Windows answers with its own version queries";
    }
    const std::vector<uint8_t> program = ReadFile(platform::Utf16ToUtf8(self));
    ASSERT_FALSE(program.empty());

    // The same program with its record's section renamed (the name as a text in the program's
    // data changes too, which is harmless).
    std::vector<uint8_t> renamed = program;
    // The explicit count of 18 keeps the terminator, at which a plain C string constructor would
    // stop. With it the search matches only where the name ends, not where it begins a longer one.
    const std::string section(".vantrell_version\0", 18);
    int renames = 0;
    // Replaces one letter at each match, so the file keeps its size and all offsets stay valid.
    // Moving on by one after a match keeps the search from starting at the same place again.
    for (auto at = renamed.begin();
         (at = std::search(at, renamed.end(), section.begin(), section.end())) != renamed.end();
         ++at, ++renames) {
        at[1] = 'X';
    }
    // Without a rename the last row would be testing the unchanged program.
    ASSERT_GT(renames, 0);

    struct Row {
        const char* name;
        std::u16string file;
        uint32_t error;
    };
    // The missing file is a name next to an existing one that was never created. The cut binary
    // still begins like a program, but 200 bytes leave out nearly all that its header refers to.
    const Row rows[] = {
        {"missing file", Scratch("none", {}) + u".missing", platform::kErrorFileNotFound},
        {"empty file", Scratch("empty", {}), platform::kErrorBadExeFormat},
        {"text file", Scratch("text", {'h', 'e', 'l', 'l', 'o', '\n'}),
         platform::kErrorBadExeFormat},
        {"cut binary", Scratch("cut", {program.begin(), program.begin() + 200}),
         platform::kErrorBadExeFormat},
        {"no record section", Scratch("renamed", renamed), platform::kErrorResourceTypeNotFound},
    };
    for (const Row& row : rows) {
        // Cleared before each call, so a code left by the previous call or row cannot pass for
        // this one's.
        platform::SetLastError(0);
        EXPECT_EQ(platform::GetFileVersionInfoSize(row.file.c_str()), 0u) << row.name;
        EXPECT_EQ(platform::GetLastError(), row.error) << row.name;
        // Far too small for a record, yet the expected code is still the file's own: the problem
        // with the file is reported, not the size of the buffer.
        uint8_t block[16];
        platform::SetLastError(0);
        EXPECT_FALSE(platform::GetFileVersionInfo(row.file.c_str(), block, sizeof block))
            << row.name;
        EXPECT_EQ(platform::GetLastError(), row.error) << row.name;
    }
}

} // namespace
