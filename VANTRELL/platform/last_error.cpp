// errno values mapped to the Windows error codes, the same on every platform.
#include "platform/last_error.h"

#include <cerrno>

namespace platform {

namespace {

// Translates errno values into Windows error codes through a constant table that is scanned from
// the top. SetLastErrorFromErrno passes the thread's errno through ErrorFromErrno and stores the
// result with SetLastError; the table is never written, so lookups need no lock.
struct ErrnoMapping {
    int errnoValue;
    uint32_t code;
};

// Several errno values share a code (EACCES, EPERM and EISDIR all give 5), so a code cannot be
// turned back into its errno. If a value appears twice, the upper row wins.
constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {ENAMETOOLONG, kErrorFilenameExcedRange},
    {ELOOP, kErrorPathNotFound},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {EROFS, kErrorWriteProtect},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {EINVAL, kErrorInvalidParameter},
    {EFAULT, kErrorNoAccess},
    {EEXIST, kErrorAlreadyExists},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {EXDEV, kErrorNotSameDevice},
    {ESPIPE, kErrorSeek},
    {EFBIG, kErrorFileTooLarge},
    {ENOSPC, kErrorDiskFull},
    {EPIPE, kErrorBrokenPipe},
    {EBUSY, kErrorBusy},
    {EAGAIN, kErrorBusy},
    {EINTR, kErrorOperationAborted},
    {ETIMEDOUT, kErrorTimeout},
    {ECONNREFUSED, kErrorConnectionRefused},
    {ECONNRESET, kErrorConnectionAborted},
    {ECONNABORTED, kErrorConnectionAborted},
    {ENOSYS, kErrorNotSupported},
    {EOPNOTSUPP, kErrorNotSupported},
    {ENOTTY, kErrorInvalidFunction},
    {ENODEV, kErrorDevNotExist},
    {ENXIO, kErrorDevNotExist},
    {EIO, kErrorIoDevice},
    {ERANGE, kErrorInsufficientBuffer},
};

} // namespace

uint32_t ErrorFromErrno(int errnoValue) {
    if (errnoValue == 0) {
        return kErrorSuccess;
    }
    for (const ErrnoMapping& mapping : kErrnoMappings) {
        if (mapping.errnoValue == errnoValue) {
            return mapping.code;
        }
    }
    return kErrorGenFailure;
}

void SetLastErrorFromErrno() {
    // Call this before any cleanup that may overwrite errno, as CreateNamedMutex does ahead of
    // munmap and close.
    SetLastError(ErrorFromErrno(errno));
}

} // namespace platform
