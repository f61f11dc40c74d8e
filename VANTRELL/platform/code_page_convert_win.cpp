// Code-page conversion on Windows: MultiByteToWideChar and WideCharToMultiByte.
#include "platform/code_page_convert.h"

#include "platform/last_error.h"

#include "win32.h"

namespace platform {
namespace {

/// Code pages for which WideCharToMultiByte refuses the used-default-character question (the
/// call fails when it is asked).
bool CanReportDefaultCharacter(unsigned codePage) {
    switch (codePage) {
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
    case 52936:
    case 54936:
    case 65000:
    case 65001:
        return false;
    default:
        return codePage < 57002 || codePage > 57011;
    }
}

/// UTF-16 units for `size` bytes, or 0 when they do not form complete, valid characters.
int StrictLength(unsigned codePage, const char* bytes, int size) {
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
}

/// How many bytes at the end of a block to leave for the next one: the shortest tail whose
/// removal leaves complete characters (a character takes at most four bytes, so a cut one
/// leaves at most three).
int CutTail(unsigned codePage, const char* bytes, int size) {
    if (StrictLength(codePage, bytes, size) > 0 || GetLastError() != ERROR_NO_UNICODE_TRANSLATION)
        return 0;
    for (int tail = 1; tail <= 3 && tail < size; ++tail) {
        if (StrictLength(codePage, bytes, size - tail) > 0)
            return tail;
    }
    return 0; // malformed inside the block, not cut: converted with replacements
}

} // namespace

bool ConvertToUtf16(unsigned codePage, std::string_view bytes, bool final, std::u16string& out,
                    std::size_t& consumed) {
    CPINFO info;
    if (!GetCPInfo(codePage, &info)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    consumed = 0;
    if (bytes.empty())
        return true;
    int size = int(bytes.size());
    if (!final && info.MaxCharSize > 1)
        size -= CutTail(codePage, bytes.data(), size);
    const int units = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    const size_t start = out.size();
    out.resize(start + size_t(units));
    MultiByteToWideChar(codePage, 0, bytes.data(), size, win32::Wide(out.data() + start), units);
    consumed = size_t(size);
    return true;
}

bool ConvertFromUtf16(unsigned codePage, std::u16string_view text, std::string& out, bool* lossy) {
    CPINFO info;
    if (!GetCPInfo(codePage, &info)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    if (lossy)
        *lossy = false;
    if (text.empty())
        return true;
    const auto* wide = win32::Wide(text.data());
    const int length = int(text.size());
    BOOL usedDefault = FALSE;
    BOOL* ask = CanReportDefaultCharacter(codePage) ? &usedDefault : nullptr;
    const int size = WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
    const size_t start = out.size();
    out.resize(start + size_t(size));
    WideCharToMultiByte(codePage, 0, wide, length, out.data() + start, size, nullptr, ask);
    if (lossy)
        *lossy = usedDefault != FALSE;
    return true;
}

unsigned GetAnsiCodePage() {
    return GetACP();
}

} // namespace platform
