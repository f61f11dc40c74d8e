// Reading files whole or in part, on the system's open and read calls (file_posix.cpp,
// file_win.cpp).
#include "platform/file.h"

#include "platform/last_error.h"
#include "platform/system_calls.h"

#include <algorithm>

namespace platform {

size_t ReadFileStart(const char16_t* path, void* buffer, size_t count) {
    const FileHandle file = OpenFileForReading(path);
    if (file == kInvalidFile) {
        return 0;
    }
    const size_t total = ReadFromFile(file, static_cast<char*>(buffer), count);
    CloseFile(file);
    return total;
}

WholeFile ReadWholeFile(const char16_t* path, size_t maxBytes, std::string& bytes) {
    bytes.clear();
    const FileHandle file = OpenFileForReading(path);
    if (file == kInvalidFile) {
        switch (GetLastError()) {
        case kErrorFileNotFound:
        case kErrorPathNotFound:
            return WholeFile::Missing;
        case kErrorAccessDenied:
            // Either refused by the system or not a regular file: the file's kind tells them
            // apart.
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
           (got = ReadFromFile(file, chunk, std::min(sizeof chunk, maxBytes + 1 - bytes.size()))) >
               0) {
        bytes.append(chunk, got);
    }
    CloseFile(file);
    if (bytes.size() > maxBytes) {
        bytes.clear();
        return WholeFile::TooLarge;
    }
    return WholeFile::Read;
}

} // namespace platform
