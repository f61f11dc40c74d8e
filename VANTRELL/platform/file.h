// Files by path, as the trace file uses them: size, first bytes, delete, rename, append.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

/// An open file; kInvalidFile is none.
using FileHandle = intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

/// The size of the file in bytes; nullopt, with the last error set, when it does not exist or
/// cannot be examined.
std::optional<uint64_t> GetFileSize(const char16_t* path);

/// Reads up to count bytes from the start of the file into buffer. Returns the number of bytes
/// read, 0 (with the last error set) when the file cannot be read.
size_t ReadFileStart(const char16_t* path, void* buffer, size_t count);

/// Deletes the file. Returns false, with the last error set, on failure.
bool DeleteFile(const char16_t* path);

/// Renames the file from to to, replacing a file of that name. Returns false, with the last
/// error set, on failure.
bool RenameFile(const char16_t* from, const char16_t* to);

/// Opens the file for writing at its end, creating it when missing; other processes may read
/// and write it at the same time. Returns kInvalidFile, with the last error set, on failure.
FileHandle OpenFileForAppend(const char16_t* path);

/// The size of an open file; nullopt, with the last error set, on failure.
std::optional<uint64_t> GetFileSize(FileHandle file);

/// Appends size bytes. Returns false, with the last error set, unless all were written.
bool WriteFile(FileHandle file, const void* data, size_t size);

/// Closes the file (kInvalidFile is ignored).
void CloseFile(FileHandle file);

} // namespace platform
