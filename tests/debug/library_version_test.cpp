// The module library's version resource read back as a Windows administrator's file properties or
// an installer read it: through the version queries, from the library file as it ships.
#include "platform/text.h"
#include "platform/version_info.h"
#include "platform/version_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The library's version resource, read whole by the system's queries.
class LibraryVersion : public ::testing::Test {
protected:
    const std::u16string library = platform::Utf8ToUtf16(VANTRELL_LIBRARY_PATH);
    std::vector<uint8_t> block;

    void SetUp() override {
        const uint32_t size = platform::GetFileVersionInfoSize(library.c_str());
        ASSERT_NE(size, 0u) << "no version resource in " << VANTRELL_LIBRARY_PATH;
        block.resize(size);
        ASSERT_TRUE(platform::GetFileVersionInfo(library.c_str(), block.data(), size));
    }

    // The value at path and its length (characters for a text, bytes otherwise); null, failing
    // the test, when there is none.
    const void* Find(const std::u16string& path, uint32_t& length) const {
        const void* value = nullptr;
        if (!platform::VerQueryValue(block.data(), path.c_str(), &value, &length)) {
            ADD_FAILURE() << "no value " << platform::Utf16ToUtf8(path);
            return nullptr;
        }
        return value;
    }

    std::vector<uint8_t> Bytes(const std::u16string& path) const {
        uint32_t length = 0;
        const auto* bytes = static_cast<const uint8_t*>(Find(path, length));
        return bytes ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>{};
    }

    // The text under key in the string table of the first translation, as an installer finds
    // it: language and code page from the translation list name the table.
    std::string Text(const char16_t* key) const {
        const std::vector<uint8_t> translation = Bytes(u"\\VarFileInfo\\Translation");
        if (translation.size() < 4) {
            ADD_FAILURE() << "empty translation list";
            return {};
        }
        char table[9];
        std::snprintf(table, sizeof table, "%04X%04X", translation[0] | translation[1] << 8,
                      translation[2] | translation[3] << 8);
        uint32_t length = 0;
        const auto* text = static_cast<const char16_t*>(
            Find(u"\\StringFileInfo\\" + platform::Utf8ToUtf16(table) + u"\\" + key, length));
        if (text == nullptr) {
            return {};
        }
        // The length may or may not count the terminating zero, as resource compilers differ.
        return platform::Utf16ToUtf8(std::u16string(text, std::find(text, text + length, u'\0')));
    }
};

TEST_F(LibraryVersion, StringsNameTheProductItsMakerAndTheFile) {
    const std::string fileName = std::filesystem::path(VANTRELL_LIBRARY_PATH).filename().string();
    const struct {
        const char16_t* key;
        std::string expected;
    } rows[] = {
        {u"CompanyName", VANTRELL_COMPANY_NAME},
        {u"FileDescription", VANTRELL_FILE_DESCRIPTION},
        {u"FileVersion", VANTRELL_PROJECT_VERSION},
        {u"InternalName", "VANTRELL"},
        {u"LegalCopyright", VANTRELL_LEGAL_COPYRIGHT},
        {u"OriginalFilename", fileName},
        {u"ProductName", "VANTRELL"},
        {u"ProductVersion", VANTRELL_PROJECT_VERSION},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Text(row.key), row.expected) << platform::Utf16ToUtf8(row.key);
        EXPECT_FALSE(row.expected.empty()) << platform::Utf16ToUtf8(row.key);
    }
}

TEST_F(LibraryVersion, FixedInformationCarriesTheVersionAndFlagsADebugBuild) {
    const std::vector<uint8_t> root = Bytes(u"\\");
    ASSERT_EQ(root.size(), sizeof(platform::FixedFileInfo));
    platform::FixedFileInfo info;
    std::memcpy(&info, root.data(), sizeof info);

    unsigned major = 0, minor = 0, build = 0;
    ASSERT_EQ(std::sscanf(VANTRELL_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &build), 3);
    EXPECT_EQ(info.dwSignature, platform::kFixedFileInfoSignature);
    EXPECT_EQ(info.dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(info.dwFileVersionLS, build << 16);
    EXPECT_EQ(info.dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(info.dwProductVersionLS, build << 16);
    EXPECT_EQ(info.dwFileType, 2u) << "a dynamic-link library";
    EXPECT_EQ(info.dwFileOS, 0x40004u) << "32-bit Windows NT";

    // The debug flag (VS_FF_DEBUG) is valid and set exactly on a build with assertions.
    constexpr uint32_t kDebugFlag = 0x1;
    EXPECT_EQ(info.dwFileFlagsMask & kDebugFlag, kDebugFlag);
#ifdef NDEBUG
    EXPECT_EQ(info.dwFileFlags, 0u);
#else
    EXPECT_EQ(info.dwFileFlags, kDebugFlag);
#endif
}

} // namespace
