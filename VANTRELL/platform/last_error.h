// The calling thread's last error, in Windows-compatible codes on every platform.
#pragma once

#include <cstdint>

namespace platform {

/// Windows error codes the module and its traces use by name.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInvalidFunction = 1;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorNotSameDevice = 17;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorSeek = 25;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorDevNotExist = 55;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBrokenPipe = 109;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorModuleNotFound = 126;
inline constexpr uint32_t kErrorProcNotFound = 127;
inline constexpr uint32_t kErrorDirNotEmpty = 145;
inline constexpr uint32_t kErrorBusy = 170;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorFileTooLarge = 223;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kErrorOperationAborted = 995;
inline constexpr uint32_t kErrorNoAccess = 998;
inline constexpr uint32_t kErrorIoDevice = 1117;
inline constexpr uint32_t kErrorConnectionRefused = 1225;
inline constexpr uint32_t kErrorConnectionAborted = 1236;
inline constexpr uint32_t kErrorTimeout = 1460;

/// The calling thread's last error code (0 when nothing has failed yet).
uint32_t GetLastError();

/// Sets the calling thread's last error code.
void SetLastError(uint32_t code);

/// The Windows code for a POSIX errno value: ENOENT 2, ENOTDIR 3, EACCES/EPERM 5, EBADF 6,
/// ENOMEM 8, EINVAL 87, EEXIST 183, EBUSY/EAGAIN 170, ENOSPC 112, EPIPE 109,
/// ECONNREFUSED 1225, ETIMEDOUT 1460, ...; 0 for 0 and 31 (general failure) for the rest.
uint32_t ErrorFromErrno(int errnoValue);

/// Sets the last error from the calling thread's current errno.
void SetLastErrorFromErrno();

} // namespace platform
