// Files on Linux: POSIX calls on the UTF-8 form of the path.
#include "platform/file.h"

#include "platform/last_error.h"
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

// Loops because read may deliver fewer bytes than asked. A file shorter than count gives its whole
// length; an empty file gives 0 without setting an error here.
size_t ReadFileStart(const char16_t* path, void* buffer, size_t count) {
    int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    size_t total = 0;
    while (total < count) {
        ssize_t got = read(fd, static_cast<char*>(buffer) + total, count - total);
        // A signal interrupted the call before any data arrived, so it is simply repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            SetLastErrorFromErrno();
        }
        // Ends at end of file (0) or on an error; bytes read before an error are still returned.
        if (got <= 0) {
            break;
        }
        total += size_t(got);
    }
    close(fd);
    return total;
}

bool DeleteFile(const char16_t* path) {
    return Succeeded(unlink(NativePath(path).c_str()));
}

bool RenameFile(const char16_t* from, const char16_t* to) {
    return Succeeded(std::rename(NativePath(from).c_str(), NativePath(to).c_str()));
}

FileHandle OpenFileForAppend(const char16_t* path) {
    // O_APPEND moves to the current end of file on each write, so other writers' data is not
    // overwritten. The process's umask narrows the 0666 mode.
    int fd = open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return kInvalidFile;
    }
    return fd;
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
