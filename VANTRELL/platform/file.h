// Files by path, as the trace file and the registry file use them: size, first bytes, whole
// contents, delete, rename, append.
//
// Only regular files are opened: a path that names a pipe, a device or a folder is refused
// without waiting, so that a configured path can never block the caller (a FIFO without a
// writer) or feed it without end (/dev/zero).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

/// An open file; kInvalidFile is none.
using FileHandle = intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

/// The size of the file in bytes; nullopt, with the last error set, when it does not exist or
/// cannot be examined.
std::optional<uint64_t> GetFileSize(const char16_t* path);

/// Reads up to count bytes from the start of the file into buffer. Returns the number of bytes
/// read, 0 (with the last error set) when the file cannot be read or is not a regular file.
size_t ReadFileStart(const char16_t* path, void* buffer, size_t count);

/// What ReadWholeFile found at a path.
enum class WholeFile {
    Read,         ///< a regular file of at most the limit, read whole
    Missing,      ///< nothing at the path
    AccessDenied, ///< the file may not be read
    NotRegular,   ///< a pipe, device, folder or other non-file
    TooLarge,     ///< a regular file above the limit
    Failed,       ///< any other failure; the last error tells
};

/// Reads the regular file at path into bytes if it holds at most maxBytes bytes. Never waits for
/// a writer. bytes is left empty unless the result is WholeFile::Read.
WholeFile ReadWholeFile(const char16_t* path, size_t maxBytes, std::string& bytes);

/// True when something other than a regular file (a folder, a pipe, a device) is at path; false
/// for a regular file and for nothing at all.
bool IsOtherThanRegularFile(const char16_t* path);

/// Deletes the file. Returns false, with the last error set, on failure.
bool DeleteFile(const char16_t* path);

/// Renames the file from to to, replacing a file of that name. Returns false, with the last
/// error set, on failure.
bool RenameFile(const char16_t* from, const char16_t* to);

/// Opens the file for writing at its end, creating it when missing; other processes may read
/// and write it at the same time. Returns kInvalidFile, with the last error set, on failure and
/// when the path names anything but a regular file (last error 5, access denied).
FileHandle OpenFileForAppend(const char16_t* path);

/// The size of an open file; nullopt, with the last error set, on failure.
std::optional<uint64_t> GetFileSize(FileHandle file);

/// Appends size bytes. Returns false, with the last error set, unless all were written.
bool WriteFile(FileHandle file, const void* data, size_t size);

/// Closes the file (kInvalidFile is ignored).
void CloseFile(FileHandle file);

} // namespace platform
