// C runtime streams on Linux: the UTF-16 path in UTF-8, errno mapped to the Windows codes.
#include "platform/tooling/stdio_file.h"

#include "platform/last_error.h"
#include "platform/text.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::FILE* OpenStdioFile(const char16_t* path, const char* mode) {
    return std::fopen(Utf16ToUtf8(path).c_str(), mode);
}

uint32_t LastStdioError(std::u16string& message) {
    const int error = errno;
    char text[256];
    // The GNU strerror_r returns its text (which need not be in the buffer).
    message = Utf8ToUtf16(strerror_r(error, text, sizeof text));
    return ErrorFromErrno(error);
}

} // namespace platform
