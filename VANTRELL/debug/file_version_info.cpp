// CFileVersionInfo: version resources read through the platform, with the WOW64 retry.
#include "debug/file_version_info.h"

#include "debug/trace.h"
#include "platform/format.h"
#include "platform/last_error.h"
#include "platform/system_info.h"
#include "platform/version_info.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Where a file under the system folder lies in the WOW64 system folder.
struct Wow64Location {
    // A view into the name given to Wow64LocationOf, valid only as long as that name's buffer
    // lives.
    std::u16string_view belowSystemDirectory; ///< the part of the name after the system folder
    std::u16string path;                      ///< the same file in the WOW64 system folder
};

// The WOW64 place of fileName; nullopt when the system folder does not occur in the name or
// the system offers no WOW64 folder. The system folder is replaced where it occurs, so that a
// prefix before it (such as "\\?\") is kept.
std::optional<Wow64Location> Wow64LocationOf(std::u16string_view fileName,
                                             std::u16string_view systemDirectory) {
    // An empty folder name would be found at position 0 of every file name, so it is counted as
    // not found.
    const size_t at =
        systemDirectory.empty() ? std::u16string_view::npos : fileName.find(systemDirectory);
    if (at == std::u16string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::u16string> wow64Directory = platform::GetSystemWow64Directory();
    if (!wow64Directory) {
        return std::nullopt;
    }
    Wow64Location location;
    // With the system folder "C:\Windows\System32" and the WOW64 folder "C:\Windows\SysWOW64", the
    // name "C:\Windows\System32\a.dll" gives the rest "\a.dll" and the path
    // "C:\Windows\SysWOW64\a.dll".
    location.belowSystemDirectory = fileName.substr(at + systemDirectory.size());
    location.path = std::u16string(fileName.substr(0, at));
    location.path += *wow64Directory;
    location.path += location.belowSystemDirectory;
    return location;
}

// Size of the version resource of fileName in the WOW64 system folder, tracing each step;
// 0 with the last error of the missing file when there is no such place to look.
uint32_t VersionInfoSizeInWow64Directory(const char16_t* fileName) {
    const std::u16string systemDirectory = platform::GetSystemDirectory();
    VANTRELL_TRACE(3, u"\nCFileVersionInfo    : System dir is: \"%s\"", systemDirectory.c_str());
    const std::optional<Wow64Location> location = Wow64LocationOf(fileName, systemDirectory);
    if (!location) {
        platform::SetLastError(platform::kErrorFileNotFound);
        return 0;
    }
    const std::u16string below(location->belowSystemDirectory);
    VANTRELL_TRACE(3, u"\nCFileVersionInfo    : Module system location is: \"%s\"", below.c_str());
    VANTRELL_TRACE(3, u"\nCFileVersionInfo    : Check WOW64 system path: \"%s\"",
                   location->path.c_str());
    return platform::GetFileVersionInfoSize(location->path.c_str());
}

// Letters, digits, punctuation and blanks print; control characters (C0, DEL, C1) and halves
// of surrogate pairs that have no partner do not.
void ReplaceUnprintable(std::u16string& text) {
    const auto isHigh = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    const auto isLow = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isHigh(c) && i + 1 < text.size() && isLow(text[i + 1])) {
            ++i; // a complete pair
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || isHigh(c) || isLow(c)) {
            text[i] = u'?';
        }
    }
}

} // namespace

CFileVersionInfo::CFileVersionInfo() {
    SetString(pszValue, u"");
}

char16_t* CFileVersionInfo::SetString(std::unique_ptr<char16_t[]>& target, const char16_t* text) {
    target.reset();
    if (text == nullptr) {
        return nullptr;
    }
    const size_t length = std::char_traits<char16_t>::length(text);
    target.reset(new (std::nothrow) char16_t[length + 1]);
    if (target) {
        std::copy(text, text + length + 1, target.get());
    }
    return target.get();
}

bool CFileVersionInfo::LoadVersionData(const char16_t* fileName) {
    pVersionData.reset();
    dwVersionDataSize = 0;
    uint32_t size = 0;
    if (fileName == nullptr) {
        platform::SetLastError(platform::kErrorInvalidParameter);
    } else {
        size = platform::GetFileVersionInfoSize(fileName);
        if (size == 0 && platform::GetLastError() == platform::kErrorFileNotFound) {
            size = VersionInfoSizeInWow64Directory(fileName);
        }
    }
    if (size == 0) {
        VANTRELL_TRACE(
            1, u"\nCFileVersionInfo    : ERROR 0x%X! GetFileVersionInfoSize() (\"%s\") FAILED!",
            platform::GetLastError(), fileName);
        return false;
    }
    pVersionData.reset(new (std::nothrow) uint8_t[size]);
    if (!pVersionData) {
        platform::SetLastError(platform::kErrorNotEnoughMemory);
        return false;
    }
    dwVersionDataSize = size;
    return true;
}

bool CFileVersionInfo::ReadVersionData(const char16_t* fileName, void* block, uint32_t size) {
    if (fileName == nullptr || fileName[0] == 0 || block == nullptr || size == 0) {
        platform::SetLastError(platform::kErrorInvalidParameter);
        return false;
    }
    if (platform::GetFileVersionInfo(fileName, block, size)) {
        return true;
    }
    if (platform::GetLastError() != platform::kErrorFileNotFound) {
        return false;
    }
    const std::optional<Wow64Location> location =
        Wow64LocationOf(fileName, platform::GetSystemDirectory());
    if (!location) {
        platform::SetLastError(platform::kErrorFileNotFound);
        return false;
    }
    return platform::GetFileVersionInfo(location->path.c_str(), block, size);
}

bool CFileVersionInfo::ContainsLanguageId(const void* block, uint16_t& langId, uint16_t& codePage) {
    const uint16_t requested = langId;
    VANTRELL_TRACE(4,
                   u"\nCFileVersionInfo    : Search version info entry for lang ID 0x%04X and code "
                   u"page %d ...",
                   requested, codePage);
    const void* list = nullptr;
    uint32_t length = 0;
    if (block == nullptr ||
        !platform::VerQueryValue(block, u"\\VarFileInfo\\Translation", &list, &length)) {
        length = 0;
    }
    const uint32_t count = length / sizeof(platform::VersionTranslation);
    VANTRELL_TRACE(5, u"\nCFileVersionInfo    : Version resource contains %d language(s):", count);
    bool found = false;
    for (uint32_t i = 0; i < count && !found; ++i) {
        platform::VersionTranslation entry;
        std::memcpy(&entry, static_cast<const uint8_t*>(list) + i * sizeof entry, sizeof entry);
        VANTRELL_TRACE(5,
                       u"\nCFileVersionInfo    : Check version resource entry with lang ID 0x%04X",
                       entry.language);
        if (requested == 0 || entry.language == requested) {
            langId = entry.language;
            codePage = entry.codePage;
            found = true;
        }
    }
    VANTRELL_TRACE(4,
                   u"\nCFileVersionInfo    : ... version info entry for lang ID 0x%04X %sfound "
                   u"(Return: Lang ID 0x%04X, Code page %d)!",
                   requested, found ? u"" : u"NOT ", langId, codePage);
    if (!found) {
        platform::SetLastError(platform::kErrorResourceLangNotFound);
    }
    return found;
}

const char16_t* CFileVersionInfo::GetVersionString(const char16_t* fileName, const char16_t* key) {
    const auto value = [this] { return pszValue ? pszValue.get() : u""; };
    SetString(pszValue, u"");
    if (!LoadVersionData(fileName)) {
        dwLastError = platform::GetLastError();
        return value();
    }
    if (!ReadVersionData(fileName, pVersionData.get(), dwVersionDataSize)) {
        VANTRELL_TRACE(1, u"\nCFileVersionInfo    : ERROR 0x%X! GetFileVersionInfo() FAILED!",
                       platform::GetLastError());
        dwLastError = platform::GetLastError();
        return value();
    }
    uint16_t langId = 0;
    uint16_t codePage = 0;
    if (!ContainsLanguageId(pVersionData.get(), langId, codePage)) {
        VANTRELL_TRACE(1, u"\nCFileVersionInfo    : ERROR 0x%X! ContainsLanguageId() FAILED!",
                       platform::GetLastError());
        dwLastError = platform::GetLastError();
        return value();
    }
    const std::u16string query =
        platform::FormatString(u"\\StringFileInfo\\%04X%04X\\%s", langId, codePage, key);
    VANTRELL_TRACE(5, u"\nCFileVersionInfo    : Query version info string \"%s\"", query.c_str());
    const void* found = nullptr;
    uint32_t length = 0;
    if (!platform::VerQueryValue(pVersionData.get(), query.c_str(), &found, &length)) {
        VANTRELL_TRACE(1, u"\nCFileVersionInfo    : ERROR 0x%X! VerQueryValue() FAILED!",
                       platform::GetLastError());
        dwLastError = platform::GetLastError();
        return value();
    }
    const auto* text = static_cast<const char16_t*>(found);
    std::u16string copy(text, std::find(text, text + length, u'\0'));
    ReplaceUnprintable(copy);
    SetString(pszValue, copy.c_str());
    VANTRELL_TRACE(4, u"\nCFileVersionInfo    : Version info string for \"%s\": \"%s\"", key,
                   value());
    dwLastError = pszValue ? platform::kErrorSuccess : platform::kErrorNotEnoughMemory;
    return value();
}

bool CFileVersionInfo::GetFixedFileInfo(const char16_t* fileName, platform::FixedFileInfo& info) {
    const void* root = nullptr;
    uint32_t length = 0;
    if (LoadVersionData(fileName) &&
        ReadVersionData(fileName, pVersionData.get(), dwVersionDataSize) &&
        platform::VerQueryValue(pVersionData.get(), u"\\", &root, &length)) {
        if (length >= sizeof info) {
            std::memcpy(&info, root, sizeof info);
            dwLastError = platform::kErrorSuccess;
            return true;
        }
        platform::SetLastError(platform::kErrorInvalidData); // a root without the record
    }
    dwLastError = platform::GetLastError();
    return false;
}
