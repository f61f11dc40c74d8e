// Files on Linux: POSIX calls on the UTF-8 form of the path.
#include "platform/file.h"

#include "platform/last_error.h"
#include "platform/system_calls.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {

namespace {

std::string NativePath(const char16_t* path) {
    return Utf16ToUtf8(path);
}

// For calls that return 0 on success. It must run straight after the call, before anything else
// can overwrite errno.
bool Succeeded(int result) {
    if (result != 0) {
        SetLastErrorFromErrno();
    }
    return result == 0;
}

/// Opens path with flags, without waiting for a FIFO's other end, and keeps the descriptor only
/// if it is a regular file: -1 with the last error set otherwise (5 for a non-file).
int OpenRegularFile(const char16_t* path, int flags, mode_t mode = 0) {
    const int fd = open(NativePath(path).c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        SetLastError(kErrorAccessDenied);
        return -1;
    }
    // O_NONBLOCK stays: it has no effect on a regular file.
    return fd;
}

} // namespace

std::optional<uint64_t> GetFileSize(const char16_t* path) {
    struct stat status;
    // The temporary path string lives until the end of the full expression, so the pointer from
    // c_str() stays valid during the call.
    if (!Succeeded(stat(NativePath(path).c_str(), &status))) {
        return std::nullopt;
    }
    return uint64_t(status.st_size);
}

FileHandle OpenFileForReading(const char16_t* path) {
    const int fd = OpenRegularFile(path, O_RDONLY);
    return fd < 0 ? kInvalidFile : fd;
}

size_t ReadFromFile(FileHandle file, char* buffer, size_t count) {
    size_t total = 0;
    while (total < count) {
        ssize_t got = read(int(file), buffer + total, count - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            SetLastErrorFromErrno();
        }
        if (got <= 0) {
            break;
        }
        total += size_t(got);
    }
    return total;
}

bool IsOtherThanRegularFile(const char16_t* path) {
    struct stat status;
    return stat(NativePath(path).c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool DeleteFile(const char16_t* path) {
    return Succeeded(unlink(NativePath(path).c_str()));
}

bool RenameFile(const char16_t* from, const char16_t* to) {
    return Succeeded(std::rename(NativePath(from).c_str(), NativePath(to).c_str()));
}

FileHandle OpenFileForAppend(const char16_t* path) {
    const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
    return fd < 0 ? kInvalidFile : fd;
}

std::optional<uint64_t> GetFileSize(FileHandle file) {
    struct stat status;
    if (!Succeeded(fstat(int(file), &status))) {
        return std::nullopt;
    }
    return uint64_t(status.st_size);
}

// write may accept only part of the data, so the loop advances until nothing is left. On failure,
// part of the data may already be in the file.
bool WriteFile(FileHandle file, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = write(int(file), bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            SetLastErrorFromErrno();
            return false;
        }
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

void CloseFile(FileHandle file) {
    if (file != kInvalidFile) {
        close(int(file));
    }
}

} // namespace platform
