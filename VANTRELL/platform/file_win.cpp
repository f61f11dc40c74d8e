// Files on Windows: CreateFileW and the other file calls on the UTF-16 path.
#include "platform/file.h"

#include "win32.h"

#include <algorithm>

namespace platform {

namespace {

HANDLE Native(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

/// Keeps an opened handle only if it is a file on a disk (not a pipe, console or other
/// device): INVALID_HANDLE_VALUE with last error 5 otherwise.
HANDLE OnlyRegularFile(HANDLE file) {
    if (file != INVALID_HANDLE_VALUE && ::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

/// Opens an existing file for reading, shared with writers; only a regular file.
HANDLE OpenForReading(const char16_t* path) {
    return OnlyRegularFile(::CreateFileW(win32::Wide(path), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

/// Reads up to count bytes at the file's position; fewer only at its end or on error.
size_t ReadUpTo(HANDLE file, char* buffer, size_t count) {
    size_t total = 0;
    while (total < count) {
        const size_t wanted = count - total;
        DWORD got = 0;
        if (!::ReadFile(file, buffer + total,
                        wanted > 0x40000000 ? 0x40000000 : static_cast<DWORD>(wanted), &got,
                        nullptr) ||
            got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

} // namespace

std::optional<uint64_t> GetFileSize(const char16_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!::GetFileAttributesExW(win32::Wide(path), GetFileExInfoStandard, &attributes)) {
        return std::nullopt;
    }
    return uint64_t{attributes.nFileSizeHigh} << 32 | attributes.nFileSizeLow;
}

size_t ReadFileStart(const char16_t* path, void* buffer, size_t count) {
    HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    const size_t total = ReadUpTo(file, static_cast<char*>(buffer), count);
    ::CloseHandle(file);
    return total;
}

WholeFile ReadWholeFile(const char16_t* path, size_t maxBytes, std::string& bytes) {
    bytes.clear();
    HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return WholeFile::Missing;
        case ERROR_ACCESS_DENIED:
            // Refused by the system, or a folder or device: the attributes tell them apart.
            return IsOtherThanRegularFile(path) ? WholeFile::NotRegular : WholeFile::AccessDenied;
        default:
            return WholeFile::Failed;
        }
    }
    // Read up to one byte more than the limit, which tells a file above it.
    char chunk[4096];
    size_t got;
    while (bytes.size() <= maxBytes &&
           (got = ReadUpTo(file, chunk, std::min(sizeof chunk, maxBytes + 1 - bytes.size()))) > 0) {
        bytes.append(chunk, got);
    }
    ::CloseHandle(file);
    if (bytes.size() > maxBytes) {
        bytes.clear();
        return WholeFile::TooLarge;
    }
    return WholeFile::Read;
}

bool IsOtherThanRegularFile(const char16_t* path) {
    const DWORD attributes = ::GetFileAttributesW(win32::Wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
                                                     (attributes & FILE_ATTRIBUTE_DEVICE) != 0);
}

bool DeleteFile(const char16_t* path) {
    return ::DeleteFileW(win32::Wide(path)) != FALSE;
}

bool RenameFile(const char16_t* from, const char16_t* to) {
    return ::MoveFileExW(win32::Wide(from), win32::Wide(to), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

FileHandle OpenFileForAppend(const char16_t* path) {
    // Append access only: every write lands at the end, whoever else writes meanwhile.
    HANDLE file =
        OnlyRegularFile(::CreateFileW(win32::Wide(path), FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(file);
}

std::optional<uint64_t> GetFileSize(FileHandle file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Native(file), &size)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(size.QuadPart);
}

bool WriteFile(FileHandle file, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!::WriteFile(Native(file), bytes, chunk, &written, nullptr)) {
            return false;
        }
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

void CloseFile(FileHandle file) {
    if (file != kInvalidFile) {
        ::CloseHandle(Native(file));
    }
}

} // namespace platform
