// Tests of the registry read from a registry-editor file: grammar, encodings, changes.
#include "platform/registry.h"

#include "platform/tooling/program.h"
#include "support/not_a_file.h"
#include "support/registry_file.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using platform::RegistryKey;
using platform::RegistryType;
using platform::RegistryView;

// Exercises the registry lookup by writing small registry files and reading values back, mostly
// through Query, which opens a key below the local machine and then asks it for one value. The
// fixture holds the folder, the file's path and the object that names this file as the registry; a
// test writes the file and then opens a key. The grammar is a table of file texts and expected
// bytes. Separate tests cover encodings, unusable files, the size limit, changes between opens and
// buffer sizes. The tests bound to one system skip themselves on others.
constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n\n";
constexpr char kDebugKey[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug]\n";

// Gives the expected bytes of a dword, lowest first: Dword(0x1F) is 1F 00 00 00.
std::vector<uint8_t> Dword(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

std::vector<uint8_t> Text(std::u16string_view text) {
    // The vector starts zeroed and is one unit longer than the text, so the terminating zero is
    // already in place. Text(u"") is therefore two zero bytes, not an empty vector.
    std::vector<uint8_t> bytes((text.size() + 1) * 2);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    return bytes;
}

// Both results begin as not found, so a step that was never reached reads as a missing value.
struct Found {
    uint32_t openResult = platform::kRegistryNotFound;
    uint32_t queryResult = platform::kRegistryNotFound;
    RegistryType type = RegistryType::None;
    std::vector<uint8_t> data;
};

// Opens the key and reads one value. When the open fails, the value is not asked for and
// queryResult keeps its initial kRegistryNotFound, so a caller must look at openResult to learn
// which step failed.
Found Query(const char16_t* key, const char16_t* value) {
    Found found;
    RegistryKey handle;
    found.openResult = platform::OpenLocalMachineKey(key, RegistryView::Force64, &handle);
    if (found.openResult != platform::kRegistrySuccess) {
        return found;
    }
    uint8_t data[1024];
    // The size goes in as the room in bytes and comes back as the length of the value, which then
    // cuts the copy to the real data. A value that does not fit leaves data empty.
    uint32_t size = sizeof data;
    found.queryResult = platform::QueryValue(handle, value, &found.type, data, &size);
    if (found.queryResult == platform::kRegistrySuccess) {
        found.data.assign(data, data + size);
    }
    return found;
}

class RegistryFile : public ::testing::Test {
protected:
    void Write(std::string_view bytes) { WriteBytes(m_file, bytes); }

    // Members are built in the order of their declaration: the path needs the folder, and the
    // registry object needs the path. They are destroyed in reverse, so the registry object goes
    // before the folder does.
    ScratchFolder m_folder;
    std::filesystem::path m_file = m_folder / "registry.reg";
    ScopedRegistryFile m_registry{m_file};
};

// One row: the whole text of the file, the key without its hive, the name of the value and the
// bytes the query should bring.
struct GrammarCase {
    const char* name;
    std::string file;
    const char16_t* key;
    const char16_t* value;
    std::optional<std::vector<uint8_t>> expected; ///< nullopt: the value is not there
};

// Puts the version 5 header before the body. Rows that test the REGEDIT4 header or a missing one
// build their text themselves.
std::string Version5(std::string_view body) {
    return kHeader + std::string(body);
}

// The header decides how hex(2) is read: 25,00,58,00,25,00,00,00 under version 5 and 25,58,25,00
// under REGEDIT4 both give %X% with its zero. A malformed value line costs only itself, while
// after a malformed key line the values belong neither to that key nor to the one before. A
// backslash at the end of a comment does not continue it, or the value on the next line would be
// lost. Names are compared without case, so "a" replaces "A" in the row where the last value wins.
const GrammarCase kGrammar[] = {
    {"dword", Version5(kDebugKey + std::string("\"DynamicUpdate\"=dword:00000005\n")),
     u"SOFTWARE\\Debug", u"DynamicUpdate", Dword(5)},
    {"short dword", Version5(kDebugKey + std::string("\"A\"=dword:1f\n")), u"SOFTWARE\\Debug", u"A",
     Dword(0x1F)},
    {"nine digits are malformed", Version5(kDebugKey + std::string("\"A\"=dword:000000001\n")),
     u"SOFTWARE\\Debug", u"A", std::nullopt},
    {"regedit4 header", "REGEDIT4\r\n\r\n" + std::string(kDebugKey) + "\"A\"=dword:00000002\n",
     u"SOFTWARE\\Debug", u"A", Dword(2)},
    {"no header, no registry", std::string(kDebugKey) + "\"A\"=dword:00000002\n",
     u"SOFTWARE\\Debug", u"A", std::nullopt},
    {"text with escapes", Version5(kDebugKey + std::string(R"("P"="C:\\temp\\a \"b\"")") + "\n"),
     u"SOFTWARE\\Debug", u"P", Text(u"C:\\temp\\a \"b\"")},
    {"unknown escape is malformed", Version5(kDebugKey + std::string(R"("P"="a\nb")") + "\n"),
     u"SOFTWARE\\Debug", u"P", std::nullopt},
    {"unterminated text is malformed", Version5(kDebugKey + std::string("\"P\"=\"abc\n")),
     u"SOFTWARE\\Debug", u"P", std::nullopt},
    {"names ignore case",
     Version5("[hkey_local_machine\\software\\DEBUG]\n\"conDEBUGlevel\"=dword:3\n"),
     u"SOFTWARE\\Debug", u"ConDebugLevel", Dword(3)},
    {"expandable text as UTF-16LE bytes",
     Version5(kDebugKey + std::string("\"T\"=hex(2):25,00,58,00,25,00,00,00\n")),
     u"SOFTWARE\\Debug", u"T", Text(u"%X%")},
    {"regedit4 expandable text is 8-bit",
     "REGEDIT4\n" + std::string(kDebugKey) + "\"T\"=hex(2):25,58,25,00\n", u"SOFTWARE\\Debug", u"T",
     Text(u"%X%")},
    {"continuation lines", Version5(kDebugKey + std::string("\"B\"=hex:01,02,\\\n  03,\\\n\t04\n")),
     u"SOFTWARE\\Debug", u"B", std::vector<uint8_t>{1, 2, 3, 4}},
    {"other hex types are kept",
     Version5(kDebugKey + std::string("\"Q\"=hex(b):01,00,00,00,00,00,00,00\n")),
     u"SOFTWARE\\Debug", u"Q", std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}},
    {"comments",
     Version5("; tracing\n" + std::string(kDebugKey) + "  ; a comment \\\n\"A\"=dword:4 ; four\n"),
     u"SOFTWARE\\Debug", u"A", Dword(4)},
    {"a malformed line leaves the next one",
     Version5(kDebugKey + std::string("\"A\"=dword:zz\n\"A\"=\n\"A\"dword:1\n\"B\"=dword:7\n")),
     u"SOFTWARE\\Debug", u"B", Dword(7)},
    {"a malformed key line takes no values",
     Version5(kDebugKey + std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\n\"A\"=dword:1\n")),
     u"SOFTWARE\\Debug", u"A", std::nullopt},
    {"the last value wins", Version5(kDebugKey + std::string("\"A\"=dword:1\n\"a\"=dword:2\n")),
     u"SOFTWARE\\Debug", u"A", Dword(2)},
    {"value deletion", Version5(kDebugKey + std::string("\"A\"=dword:1\n\"A\"=-\n")),
     u"SOFTWARE\\Debug", u"A", std::nullopt},
    {"key deletion takes the subkeys",
     Version5("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug\\VANTRELL]\n\"A\"=dword:1\n"
              "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug]\n\"A\"=dword:2\n"),
     u"SOFTWARE\\Debug\\VANTRELL", u"A", std::nullopt},
    {"a key comes back after its deletion",
     Version5(std::string("[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug]\n") + kDebugKey +
              "\"A\"=dword:2\n"),
     u"SOFTWARE\\Debug", u"A", Dword(2)},
    {"default value", Version5(kDebugKey + std::string("@=\"x\"\n")), u"SOFTWARE\\Debug", u"",
     Text(u"x")},
    {"empty text", Version5(kDebugKey + std::string("\"P\"=\"\"\n")), u"SOFTWARE\\Debug", u"P",
     Text(u"")},
    {"regedit4 empty expandable text", "REGEDIT4\n" + std::string(kDebugKey) + "\"T\"=hex(2):\n",
     u"SOFTWARE\\Debug", u"T", std::vector<uint8_t>{}},
    {"blanks around the equals sign", Version5(kDebugKey + std::string("\"A\" = dword:9\n")),
     u"SOFTWARE\\Debug", u"A", Dword(9)},
    {"values before any key are ignored", Version5("\"A\"=dword:1\n" + std::string(kDebugKey)),
     u"SOFTWARE\\Debug", u"A", std::nullopt},
    {"other hives are not the local machine",
     Version5("[HKEY_CURRENT_USER\\SOFTWARE\\Debug]\n\"A\"=dword:1\n"), u"SOFTWARE\\Debug", u"A",
     std::nullopt},
    {"a sibling with a longer name is another key",
     Version5("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug2]\n\"A\"=dword:1\n"), u"SOFTWARE\\Debug", u"A",
     std::nullopt},
};

TEST_F(RegistryFile, GrammarTable) {
    for (const GrammarCase& row : kGrammar) {
        // Names the row in each failure. It matters most for the ASSERT lines, which end the whole
        // table at the row that fails.
        SCOPED_TRACE(row.name);
        // Each row writes to the same path, so the table relies on every open reading the file as
        // it is now.
        Write(row.file);
        Found found = Query(row.key, row.value);
        if (row.expected) {
            ASSERT_EQ(found.openResult, platform::kRegistrySuccess);
            ASSERT_EQ(found.queryResult, platform::kRegistrySuccess);
            EXPECT_EQ(found.data, *row.expected);
        } else {
            // The key itself may be absent, as when only another hive was written, or it may be
            // there without the value. Query leaves queryResult at not found after a failed open,
            // so the second half holds in that case too.
            EXPECT_TRUE(found.openResult == platform::kRegistryNotFound ||
                        found.queryResult == platform::kRegistryNotFound);
        }
    }
}

TEST_F(RegistryFile, ValueTypes) {
    // The bytes 00,00 are an expandable text that has only its terminating zero. "B" has no bytes
    // at all and must still be found, with its type and a length of zero.
    Write(Version5(kDebugKey + std::string("\"D\"=dword:1\n\"S\"=\"s\"\n\"E\"=hex(2):00,00\n"
                                           "\"B\"=hex:\n")));
    EXPECT_EQ(Query(u"SOFTWARE\\Debug", u"D").type, RegistryType::Dword);
    EXPECT_EQ(Query(u"SOFTWARE\\Debug", u"S").type, RegistryType::String);
    EXPECT_EQ(Query(u"SOFTWARE\\Debug", u"E").type, RegistryType::ExpandString);
    Found binary = Query(u"SOFTWARE\\Debug", u"B");
    EXPECT_EQ(binary.type, RegistryType::Binary);
    EXPECT_TRUE(binary.data.empty());
}

TEST_F(RegistryFile, KeyNamedOnlyThroughItsSubkeyExists) {
    // The file has no line for Debug itself. Opening it must succeed because a subkey lies below
    // it, though it holds no values, while Deb, a mere prefix of the name, stays unknown.
    Write(Version5("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug\\VANTRELL]\n\"A\"=dword:1\n"));
    Found found = Query(u"SOFTWARE\\Debug", u"A");
    EXPECT_EQ(found.openResult, platform::kRegistrySuccess);
    EXPECT_EQ(found.queryResult, platform::kRegistryNotFound);
    EXPECT_EQ(Query(u"SOFTWARE\\Deb", u"A").openResult, platform::kRegistryNotFound);
}

TEST_F(RegistryFile, Utf16WithByteOrderMark) {
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                          u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug]\r\n\"Name\"=\"\u00e4\u20ac\"\r\n";
    // FF FE is the byte order mark of UTF-16LE. The loop then writes each unit with its low byte
    // first, so U+20AC becomes AC 20.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    Write(bytes);
    EXPECT_EQ(Query(u"SOFTWARE\\Debug", u"Name").data, Text(u"\u00e4\u20ac"));
}

TEST_F(RegistryFile, Utf8WithByteOrderMark) {
    // C3 A4 has to come back as the single unit U+00E4; taken as 8-bit text it would give two.
    Write("\xEF\xBB\xBF" + Version5(kDebugKey + std::string("\"Name\"=\"\xC3\xA4\"\n")));
    EXPECT_EQ(Query(u"SOFTWARE\\Debug", u"Name").data, Text(u"\u00e4"));
}

TEST_F(RegistryFile, MissingFileIsAnEmptyRegistry) {
    // Nothing was written, so there is no file at the path. That counts as not found, unlike the
    // kRegistryFileUnusable expected for a path that leads to something other than a file.
    EXPECT_EQ(Query(u"SOFTWARE\\Debug", u"A").openResult, platform::kRegistryNotFound);
}

// A registry file that is no file must not hang the library's load (a FIFO) or fill the memory
// (/dev/zero): it is refused at once and no key is found in it.
TEST(RegistryFileThatIsNotAFile, IsRefusedWithoutWaiting) {
    ScratchFolder folder;
    for (const NotAFile& row : PathsThatAreNotFiles(folder)) {
        SCOPED_TRACE(row.name);
        ScopedRegistryFile registry(row.path);
        RegistryKey key;
        EXPECT_EQ(platform::OpenLocalMachineKey(u"SOFTWARE\\Debug", RegistryView::Force64, &key),
                  platform::kRegistryFileUnusable);
        EXPECT_FALSE(key);
    }
}

TEST(RegistryFileThatIsTooLarge, IsRefused) {
    ScratchFolder folder;
    std::string text = std::string(kHeader) + kDebugKey + "\"A\"=dword:7\n";
    // Fills the text to one byte over the limit. The semicolons form a comment line after the
    // value, so the content stays well formed and only its size can be the reason for the refusal.
    text.resize(platform::kMaxRegistryFileBytes + 1, ';');
    WriteBytes(folder / "large.reg", text);
    ScopedRegistryFile registry(folder / "large.reg");
    RegistryKey key;
    EXPECT_EQ(platform::OpenLocalMachineKey(u"SOFTWARE\\Debug", RegistryView::Force64, &key),
              platform::kRegistryFileUnusable);
    // Cut to exactly the limit, the same text must open. This also shows that the earlier refusal
    // is not remembered for the path.
    text.resize(platform::kMaxRegistryFileBytes);
    WriteBytes(folder / "large.reg", text);
    EXPECT_EQ(platform::OpenLocalMachineKey(u"SOFTWARE\\Debug", RegistryView::Force64, &key),
              platform::kRegistrySuccess);
}

TEST_F(RegistryFile, ChangesAreSeenByTheNextOpen) {
    Write(Version5(kDebugKey + std::string("\"A\"=dword:1\n")));
    EXPECT_EQ(Query(u"SOFTWARE\\Debug", u"A").data, Dword(1));
    // The new text has the same length as the old one, so a change of size cannot be what reveals
    // it.
    Write(Version5(kDebugKey + std::string("\"A\"=dword:2\n")));
    EXPECT_EQ(Query(u"SOFTWARE\\Debug", u"A").data, Dword(2));
}

TEST_F(RegistryFile, OpenKeyKeepsWhatItRead) {
    Write(Version5(kDebugKey + std::string("\"A\"=dword:1\n")));
    RegistryKey key;
    ASSERT_EQ(platform::OpenLocalMachineKey(u"SOFTWARE\\Debug", RegistryView::Default, &key),
              platform::kRegistrySuccess);
    // Written while the key is open. The key answers from what it read when it was opened, so the
    // query below still gives 1, and only another open would bring 2.
    Write(Version5(kDebugKey + std::string("\"A\"=dword:2\n")));
    RegistryType type;
    uint32_t value = 0;
    // The size must be set to the room in the buffer before the call; a dword needs exactly these
    // 4 bytes.
    uint32_t size = sizeof value;
    ASSERT_EQ(platform::QueryValue(key, u"A", &type, &value, &size), platform::kRegistrySuccess);
    EXPECT_EQ(value, 1u);
}

TEST_F(RegistryFile, SmallBufferAsksForMore) {
    Write(Version5(kDebugKey + std::string("\"S\"=\"abc\"\n")));
    RegistryKey key;
    ASSERT_EQ(platform::OpenLocalMachineKey(u"SOFTWARE\\Debug", RegistryView::Force64, &key),
              platform::kRegistrySuccess);
    RegistryType type;
    // The text abc takes four units with its zero, 8 bytes, and this buffer has room for 6.
    char16_t text[3];
    uint32_t size = sizeof text;
    EXPECT_EQ(platform::QueryValue(key, u"S", &type, text, &size), platform::kRegistryMoreData);
    EXPECT_EQ(size, 8u);
    // A null buffer only asks for the length, which counts as success and not as more data. The
    // size is reset first, so that the 8 below cannot be left over from the call before.
    size = 0;
    EXPECT_EQ(platform::QueryValue(key, u"S", &type, nullptr, &size), platform::kRegistrySuccess);
    EXPECT_EQ(size, 8u);
}

// On Linux the environment names the file that is the registry.
TEST(RegistryFileOfTheEnvironment, VantrellRegistryNamesTheFile) {
    if (platform::CurrentSystemKind() != platform::SystemKind::Linux) {
        GTEST_SKIP() << "Windows reads its own registry";
    }
    ScratchFolder folder;
    WriteBytes(folder / "named.reg", std::string(kHeader) + kDebugKey + "\"A\"=dword:7\n");
    // There is no ScopedRegistryFile here, so the lookup has to take the path from the variable,
    // which must be set before Query opens the key.
    ScopedEnvironment registry("VANTRELL_REGISTRY", (folder / "named.reg").string());
    EXPECT_EQ(Query(u"SOFTWARE\\Debug", u"A").data, Dword(7));
}

// The system's own registry, where there is one: a value every Windows registry holds.
TEST(SystemRegistry, ReadsTheWindowsVersionText) {
    if (platform::CurrentSystemKind() != platform::SystemKind::Windows) {
        GTEST_SKIP() << "Linux has no registry of its own";
    }
    const Found found =
        Query(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion");
    ASSERT_EQ(found.openResult, platform::kRegistrySuccess);
    ASSERT_EQ(found.queryResult, platform::kRegistrySuccess);
    EXPECT_EQ(found.type, platform::RegistryType::String);
    EXPECT_GE(found.data.size(), 4u); // "6.3" and its terminating zero, or longer

    platform::RegistryKey key;
    ASSERT_EQ(platform::OpenLocalMachineKey(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                            platform::RegistryView::Default, &key),
              platform::kRegistrySuccess);
    platform::RegistryType type;
    // One byte cannot hold even a single UTF-16 unit, so the query has to report the needed size,
    // the same length that Query received above.
    uint8_t tooSmall[1];
    uint32_t size = sizeof tooSmall;
    EXPECT_EQ(platform::QueryValue(key, u"CurrentVersion", &type, tooSmall, &size),
              platform::kRegistryMoreData);
    EXPECT_EQ(size, found.data.size());
    // The key still holds the handle opened above, so the failed open must clear it for the last
    // check to pass.
    EXPECT_EQ(platform::OpenLocalMachineKey(u"SOFTWARE\\NoSuchVantrellKey",
                                            platform::RegistryView::Force64, &key),
              platform::kRegistryNotFound);
    EXPECT_FALSE(key);
}

} // namespace
