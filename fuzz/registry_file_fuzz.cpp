// Fuzz target: a registry file read through the registry functions, as the trace configuration
// reads it. The input is the file's text in UTF-8; the same text is also written as UTF-8 with a
// byte-order mark, as UTF-16LE with one, and with "\r\n" line ends as the registry editor
// writes them. Every form must give the same keys and values: the same results, types, sizes
// and bytes for every value the trace configuration reads, and a refusal (more data) for a
// buffer one byte short.
#include "platform/registry.h"
#include "platform/text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct KeyToRead {
    const char16_t* path;
    std::vector<const char16_t*> values;
};

// The keys and values the trace configuration reads, the default value ("") and a name that
// differs only in case.
const KeyToRead kKeys[] = {
    {u"SOFTWARE\\Debug", {u"DynamicUpdate", u"dynamicupdate", u""}},
    {u"SOFTWARE\\Debug\\VANTRELL",
     {u"ConDebugLevel", u"WinDebugLevel", u"FileDebugLevel", u"TraceFile", u"TraceFileLimit",
      u"DateStampOn", u"TimeStampOn", u"ThreadIdOn", u"CpuIdOn", u"MemUsageOn", u"HandleCountOn",
      u"AppNameOn", u"TRACEFILE", u""}},
    {u"SOFTWARE", {u""}},
};

[[noreturn]] void Fail(const char* what, const char16_t* key, const char16_t* value) {
    std::fprintf(stderr, "registry_file_fuzz: %s (key %s, value \"%s\")\n", what,
                 platform::Utf16ToUtf8(key).c_str(),
                 platform::Utf16ToUtf8(value != nullptr ? value : u"").c_str());
    std::abort();
}

/// Everything the registry functions say about the keys and values above.
std::vector<uint8_t> ReadEverything(const KeyToRead& key) {
    std::vector<uint8_t> seen;
    auto note = [&](uint32_t number) {
        for (int shift = 0; shift < 32; shift += 8)
            seen.push_back(uint8_t(number >> shift));
    };
    platform::RegistryKey handle;
    uint32_t opened =
        platform::OpenLocalMachineKey(key.path, platform::RegistryView::Force64, &handle);
    note(opened);
    if (opened != platform::kRegistrySuccess)
        return seen;
    for (const char16_t* name : key.values) {
        platform::RegistryType type = platform::RegistryType::None;
        uint32_t size = 0;
        uint32_t result = platform::QueryValue(handle, name, &type, nullptr, &size);
        note(result);
        if (result != platform::kRegistrySuccess)
            continue;
        note(uint32_t(type));
        note(size);
        std::vector<uint8_t> data(size + 1, 0xCD);
        uint32_t exact = size;
        platform::RegistryType typeAgain = platform::RegistryType::None;
        if (platform::QueryValue(handle, name, &typeAgain, data.data(), &exact) !=
                platform::kRegistrySuccess ||
            typeAgain != type || exact != size)
            Fail("a value reads differently with a buffer of its size", key.path, name);
        if (data[size] != 0xCD)
            Fail("a value is written beyond its size", key.path, name);
        seen.insert(seen.end(), data.begin(), data.begin() + size);
        if (size > 0) {
            uint32_t shortSize = size - 1;
            if (platform::QueryValue(handle, name, &typeAgain, data.data(), &shortSize) !=
                    platform::kRegistryMoreData ||
                shortSize != size)
                Fail("a buffer one byte short is not refused with its size", key.path, name);
        }
    }
    return seen;
}

std::filesystem::path g_file;

void WriteFile(std::string_view bytes) {
    std::ofstream(g_file, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

std::vector<std::vector<uint8_t>> ReadFile(std::string_view bytes) {
    WriteFile(bytes);
    std::vector<std::vector<uint8_t>> seen;
    for (const KeyToRead& key : kKeys)
        seen.push_back(ReadEverything(key));
    return seen;
}

std::string Utf16Form(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return bytes;
}

/// Every "\n" not already after a '\r' becomes "\r\n".
std::string CrLfForm(std::string_view text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            result.push_back('\r');
        result.push_back(text[i]);
    }
    return result;
}

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(g_file.parent_path(), ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The file is rewritten four times an input: in memory where the system offers a folder
    // there, as a disk's file system may write a truncated and rewritten file through at once.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string folder = (base / "vantrell-registry-fuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("registry_file_fuzz: mkdtemp");
        std::abort();
    }
    g_file = std::filesystem::path(folder) / "registry.reg";
    platform::SetRegistryFileForTesting(g_file.string());
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view utf8(reinterpret_cast<const char*>(data), size);
    // A text that already starts with a UTF-16 mark is read as UTF-16: it has no UTF-8 form.
    if (utf8.starts_with("\xFF\xFE"))
        return 0;
    std::string_view unmarked = utf8.starts_with("\xEF\xBB\xBF") ? utf8.substr(3) : utf8;
    const auto expected = ReadFile(utf8);
    if (ReadFile("\xEF\xBB\xBF" + std::string(unmarked)) != expected)
        Fail("the UTF-8 form with a byte-order mark reads differently", u"", nullptr);
    if (ReadFile(Utf16Form(platform::Utf8ToUtf16(unmarked))) != expected)
        Fail("the UTF-16 form reads differently", u"", nullptr);
    if (ReadFile(CrLfForm(utf8)) != expected)
        Fail("the form with \\r\\n line ends reads differently", u"", nullptr);
    return 0;
}
