// The version resource of a binary file: sizing, reading and querying it.
//
// On Windows these are the system's version queries over a module's VERSIONINFO resource. On
// Linux the build embeds the same record, in the same binary layout, in the section
// VANTRELL_VERSION_SECTION of the library (platform/embedded_section.h), and these functions
// read it from the named ELF file, so callers run one algorithm on both platforms.
#pragma once

#include <cstdint>

namespace platform {

/// Error codes of the version queries beyond those of platform/last_error.h.
inline constexpr uint32_t kErrorInvalidData = 13;            ///< a damaged version record
inline constexpr uint32_t kErrorBadExeFormat = 193;          ///< not a binary of this system
inline constexpr uint32_t kErrorResourceTypeNotFound = 1813; ///< the file has no version record
inline constexpr uint32_t kErrorResourceNameNotFound = 1814; ///< the record has no such value
inline constexpr uint32_t kErrorResourceLangNotFound = 1815; ///< no entry for the language

/// The size in bytes of the block that GetFileVersionInfo needs for the file's version
/// resource; 0 on failure with the last error set: 2 (or another file error) when the file
/// cannot be opened, 193 when it is not a binary of this system, 1813 when it carries no
/// version resource, 13 when that resource is damaged.
uint32_t GetFileVersionInfoSize(const char16_t* fileName);

/// Copies the file's version resource into block, which holds size bytes (at least what
/// GetFileVersionInfoSize returned; 122 otherwise). Returns false on failure, with the last
/// error set as for GetFileVersionInfoSize.
bool GetFileVersionInfo(const char16_t* fileName, void* block, uint32_t size);

/// Finds the value that subBlock names in a block filled by GetFileVersionInfo: "\\" the fixed
/// file information (platform::FixedFileInfo), "\\VarFileInfo\\Translation" the translation
/// list, "\\StringFileInfo\\040904B0\\ProductVersion" a text. On success *value points into
/// the block and *length is the value's length: characters (with the terminating zero) for a
/// text, bytes otherwise. Returns false, with last error 1814, when no such value exists; 87
/// when an argument is null.
bool VerQueryValue(const void* block, const char16_t* subBlock, const void** value,
                   uint32_t* length);

} // namespace platform
