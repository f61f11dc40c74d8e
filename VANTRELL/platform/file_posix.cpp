// Files on Linux: POSIX calls on the UTF-8 form of the path.
#include "platform/file.h"

#include "platform/last_error.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {

namespace {

std::string NativePath(const char16_t* path) {
    return Utf16ToUtf8(path);
}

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

/// Reads up to count bytes at the file's current position; fewer only at its end or on error.
size_t ReadUpTo(int fd, char* buffer, size_t count) {
    size_t total = 0;
    while (total < count) {
        ssize_t got = read(fd, buffer + total, count - total);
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

} // namespace

std::optional<uint64_t> GetFileSize(const char16_t* path) {
    struct stat status;
    if (!Succeeded(stat(NativePath(path).c_str(), &status))) {
        return std::nullopt;
    }
    return uint64_t(status.st_size);
}

size_t ReadFileStart(const char16_t* path, void* buffer, size_t count) {
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        return 0;
    }
    const size_t total = ReadUpTo(fd, static_cast<char*>(buffer), count);
    close(fd);
    return total;
}

WholeFile ReadWholeFile(const char16_t* path, size_t maxBytes, std::string& bytes) {
    bytes.clear();
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        switch (GetLastError()) {
        case kErrorFileNotFound:
        case kErrorPathNotFound:
            return WholeFile::Missing;
        case kErrorAccessDenied:
            // Either refused by the system or not a regular file: stat tells them apart.
            return IsOtherThanRegularFile(path) ? WholeFile::NotRegular : WholeFile::AccessDenied;
        default:
            return WholeFile::Failed;
        }
    }
    // Read up to one byte more than the limit, which tells a file above it (also one that
    // grows while it is read).
    char chunk[4096];
    size_t got;
    while (bytes.size() <= maxBytes &&
           (got = ReadUpTo(fd, chunk, std::min(sizeof chunk, maxBytes + 1 - bytes.size()))) > 0) {
        bytes.append(chunk, got);
    }
    close(fd);
    if (bytes.size() > maxBytes) {
        bytes.clear();
        return WholeFile::TooLarge;
    }
    return WholeFile::Read;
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
