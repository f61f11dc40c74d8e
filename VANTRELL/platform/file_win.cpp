// Files on Windows: CreateFileW and the other file calls on the UTF-16 path.
#include "platform/file.h"

#include "win32.h"

namespace platform {

namespace {

// Undoes the cast made in OpenFileForAppend; FileHandle is pointer-sized, so no bits are lost.
HANDLE Native(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

} // namespace

// Reads the size from the directory information, without opening the file.
std::optional<uint64_t> GetFileSize(const char16_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!::GetFileAttributesExW(win32::Wide(path), GetFileExInfoStandard, &attributes)) {
        return std::nullopt;
    }
    // The high half is widened to 64 bits before the shift, which would otherwise overflow 32
    // bits. High 1 and low 5 give 4294967301.
    return uint64_t{attributes.nFileSizeHigh} << 32 | attributes.nFileSizeLow;
}

size_t ReadFileStart(const char16_t* path, void* buffer, size_t count) {
    // Sharing read, write and delete lets the file be read while others hold it open for writing,
    // and lets them rename or delete it meanwhile.
    HANDLE file = ::CreateFileW(win32::Wide(path), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    size_t total = 0;
    while (total < count) {
        const size_t wanted = count - total;
        DWORD got = 0;
        // ReadFile takes a 32-bit count, so one request is capped at 0x40000000 bytes. Success
        // with 0 bytes means end of file; that and a failure both end the loop, keeping what was
        // read so far.
        if (!::ReadFile(file, static_cast<char*>(buffer) + total,
                        wanted > 0x40000000 ? 0x40000000 : static_cast<DWORD>(wanted), &got,
                        nullptr) ||
            got == 0) {
            break;
        }
        total += got;
    }
    ::CloseHandle(file);
    return total;
}

bool DeleteFile(const char16_t* path) {
    return ::DeleteFileW(win32::Wide(path)) != FALSE;
}

bool RenameFile(const char16_t* from, const char16_t* to) {
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a
    // copy.
    return ::MoveFileExW(win32::Wide(from), win32::Wide(to), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

FileHandle OpenFileForAppend(const char16_t* path) {
    // Append access only: every write lands at the end, whoever else writes meanwhile.
    HANDLE file = ::CreateFileW(win32::Wide(path), FILE_APPEND_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_ALWAYS can leave ERROR_ALREADY_EXISTS as the last error on success, so only the
    // returned handle tells whether the open failed.
    return file == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(file);
}

std::optional<uint64_t> GetFileSize(FileHandle file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Native(file), &size)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(size.QuadPart);
}

// Writes in chunks that fit a DWORD: 0x50000000 bytes go out as 0x40000000 and then 0x10000000. A
// failure can leave earlier chunks in the file.
bool WriteFile(FileHandle file, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!::WriteFile(Native(file), bytes, chunk, &written, nullptr)) {
            return false;
        }
        // A successful call that wrote nothing would otherwise repeat forever.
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
