// C runtime streams opened by UTF-16 path, and the system's text for why a stream failed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

/// std::fopen with a UTF-16 path (_wfopen on Windows, the path in UTF-8 on Linux). Null, with
/// errno set, on failure.
std::FILE* OpenStdioFile(const char16_t* path, const char* mode);

/// The Windows-compatible error code of the stream operation that just failed (from errno),
/// with the system's message text for it in `message`.
uint32_t LastStdioError(std::u16string& message);

} // namespace platform
