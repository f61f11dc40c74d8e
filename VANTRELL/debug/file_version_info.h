// CFileVersionInfo: reads version texts and the fixed file information of a binary file.
//
// The version resource is read through the platform's version queries. A file under the
// system folder that the system cannot find there is looked for again in the WOW64 system
// folder, where a 32-bit process on 64-bit Windows finds the 32-bit system libraries.
#pragma once

#include "platform/version_resource.h"

#include <cstdint>
#include <memory>

class CFileVersionInfo {
public:
    CFileVersionInfo();
    CFileVersionInfo(const CFileVersionInfo&) = delete;
    CFileVersionInfo& operator=(const CFileVersionInfo&) = delete;

    /// Releases the text in target and, when text is not null, stores a copy of it there.
    /// Returns the stored copy; null when text is null or the copy cannot be allocated.
    static char16_t* SetString(std::unique_ptr<char16_t[]>& target, const char16_t* text);

    /// Sizes the version resource of fileName and allocates pVersionData for it (an earlier
    /// block is released first). Returns whether a block is held; the last error says why not.
    bool LoadVersionData(const char16_t* fileName);

    /// Fills block (size bytes) with the version resource of fileName, looking in the WOW64
    /// system folder when the file is not found. False, with the last error set, on failure;
    /// also when the name is null or empty, block is null or size is 0 (error 87).
    static bool ReadVersionData(const char16_t* fileName, void* block, uint32_t size);

    /// Looks in the translation list of block for langId, or takes the first entry when langId
    /// is 0. On success langId and codePage receive the entry's language and code page; else
    /// they stay as they were and the last error is 1815.
    static bool ContainsLanguageId(const void* block, uint16_t& langId, uint16_t& codePage);

    /// Reads the version text key ("ProductVersion", ...) of fileName in the language of the
    /// first translation entry, with each unprintable character replaced by "?". Returns the
    /// text held in pszValue: empty when it cannot be read, with dwLastError set.
    const char16_t* GetVersionString(const char16_t* fileName, const char16_t* key);

    /// Copies the fixed file information of fileName into info. Returns false, with
    /// dwLastError set, when it cannot be read.
    bool GetFixedFileInfo(const char16_t* fileName, platform::FixedFileInfo& info);

    std::unique_ptr<uint8_t[]> pVersionData; ///< the file's whole version resource, or null
    uint32_t dwVersionDataSize = 0;          ///< bytes in pVersionData
    std::unique_ptr<char16_t[]> pszValue;    ///< the last version text read
    std::unique_ptr<char16_t[]> pszFileName; ///< the file whose resource is read
    uint32_t dwLastError = 0;                ///< 0 after a successful read, else the error code
};
