// Code-page conversion on Windows: MultiByteToWideChar and WideCharToMultiByte.
#include "platform/tooling/code_page_convert.h"

#include "platform/last_error.h"
#include "platform/text.h"

#include "platform/win32.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

/// A code page's description, with the lead bytes of a double-byte code page as a table.
struct CodePageInfo {
    unsigned number = 0;
    CPINFO info{};
    std::array<bool, 256> lead{};
    bool doubleByte = false; // every character one byte, or a lead byte and one more

    /// Bytes of the character that starts with `byte`, as far as the code page tells.
    int CharacterSize(unsigned char byte) const { return doubleByte && lead[byte] ? 2 : 1; }
};

/// The description of `codePage`, or false (last error: invalid parameter) when it is unknown.
bool Describe(unsigned codePage, CodePageInfo& page) {
    page.number = codePage;
    if (!GetCPInfo(codePage, &page.info)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    page.doubleByte = page.info.MaxCharSize == 2;
    for (int range = 0; range + 1 < MAX_LEADBYTES && page.info.LeadByte[range] != 0; range += 2) {
        for (int byte = page.info.LeadByte[range]; byte <= page.info.LeadByte[range + 1]; ++byte)
            page.lead[size_t(byte)] = true;
    }
    return true;
}

/// UTF-16 units for `size` bytes, or 0 when they do not form complete, valid characters.
int StrictLength(unsigned codePage, const char* bytes, int size) {
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
}

/// How many bytes at the end of a block belong to a character cut off there, to be left for
/// the next block.
int CutTail(const CodePageInfo& page, const char* bytes, int size) {
    if (page.doubleByte) {
        int at = 0;
        while (at < size)
            at += page.CharacterSize(static_cast<unsigned char>(bytes[at]));
        return at - size;
    }
    // Other multibyte code pages: the shortest tail whose removal leaves complete characters (a
    // character takes at most four bytes, so a cut one leaves at most three).
    if (StrictLength(page.number, bytes, size) > 0 ||
        GetLastError() != ERROR_NO_UNICODE_TRANSLATION)
        return 0;
    for (int tail = 1; tail <= 3 && tail <= size; ++tail) {
        if (tail == size || StrictLength(page.number, bytes, size - tail) > 0)
            return tail;
    }
    return 0; // malformed inside the block, not cut: converted with replacements
}

/// Appends the UTF-16 form of `size` bytes to `out`, with `flags` for MultiByteToWideChar;
/// false (and `out` unchanged) when they do not convert so.
bool Append(unsigned codePage, DWORD flags, const char* bytes, int size, std::u16string& out) {
    const int units = MultiByteToWideChar(codePage, flags, bytes, size, nullptr, 0);
    if (units <= 0)
        return false;
    const size_t start = out.size();
    out.resize(start + size_t(units));
    if (MultiByteToWideChar(codePage, flags, bytes, size, win32::Wide(out.data() + start), units) !=
        units) {
        out.resize(start);
        return false;
    }
    return true;
}

/// Appends the UTF-16 form of `size` bytes to `out`, each malformed character as U+FFFD.
void AppendReplacingMalformed(const CodePageInfo& page, const char* bytes, int size,
                              std::u16string& out) {
    if (Append(page.number, MB_ERR_INVALID_CHARS, bytes, size, out))
        return;
    if (page.info.MaxCharSize > 2) {
        // Character bounds unknown here; the system's own replacement (U+FFFD for UTF-8).
        if (!Append(page.number, 0, bytes, size, out))
            out += kReplacement;
        return;
    }
    for (int at = 0; at < size;) {
        const int length =
            std::min(page.CharacterSize(static_cast<unsigned char>(bytes[at])), size - at);
        if (Append(page.number, MB_ERR_INVALID_CHARS, bytes + at, length, out)) {
            at += length;
        } else {
            // The byte after a lead byte that makes no character starts the next one.
            out += kReplacement;
            ++at;
        }
    }
}

/// The code page's default character, which stands for characters it has no form for.
std::string_view DefaultCharacter(const CPINFO& info) {
    return {reinterpret_cast<const char*>(info.DefaultChar), info.DefaultChar[1] != 0 ? 2u : 1u};
}

/// Appends `text` converted to `out`; tells in `lossy` (when asked) whether the default
/// character stood in for one without a form. A conversion the system refuses counts as lossy
/// and adds nothing.
void AppendMultiByte(unsigned codePage, std::u16string_view text, std::string& out, bool* lossy) {
    if (text.empty())
        return;
    // Code pages that cannot report a loss take neither conversion options nor the question
    // whether the default character was used (the system fails the call when asked).
    const bool options = CapabilitiesOf(codePage).reportsLoss;
    const DWORD flags = options ? WC_NO_BEST_FIT_CHARS : 0;
    const auto* wide = win32::Wide(text.data());
    const int length = int(text.size());
    const int size =
        WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, nullptr, nullptr);
    BOOL usedDefault = FALSE;
    const size_t start = out.size();
    out.resize(start + size_t(std::max(size, 0)));
    const int written =
        size <= 0 ? 0
                  : WideCharToMultiByte(codePage, flags, wide, length, out.data() + start, size,
                                        nullptr, options && lossy ? &usedDefault : nullptr);
    if (written != size || size <= 0) {
        out.resize(start);
        usedDefault = TRUE;
    }
    if (lossy)
        *lossy = usedDefault != FALSE;
}

} // namespace

bool ConvertToUtf16(unsigned codePage, std::string_view bytes, bool final, std::u16string& out,
                    std::size_t& consumed) {
    CodePageInfo page;
    if (!Describe(codePage, page))
        return false;
    consumed = 0;
    if (bytes.empty())
        return true;
    int size = int(bytes.size());
    if (!final && page.info.MaxCharSize > 1)
        size -= CutTail(page, bytes.data(), size);
    AppendReplacingMalformed(page, bytes.data(), size, out);
    consumed = size_t(size);
    return true;
}

bool ConvertFromUtf16(unsigned codePage, std::u16string_view text, std::string& out, bool* lossy) {
    CodePageInfo page;
    if (!Describe(codePage, page))
        return false;
    if (lossy)
        *lossy = false;
    // The system answers a character outside the Basic Multilingual Plane that the code page
    // lacks with one default character per UTF-16 unit: such a pair goes by itself and leaves
    // one default character.
    size_t runStart = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (!IsSurrogatePairAt(text, at))
            continue;
        bool runLossy = false;
        if (at > runStart)
            AppendMultiByte(codePage, text.substr(runStart, at - runStart), out, &runLossy);
        const size_t pairStart = out.size();
        bool pairLossy = false;
        AppendMultiByte(codePage, text.substr(at, 2), out, &pairLossy);
        if (pairLossy) {
            out.resize(pairStart);
            out += DefaultCharacter(page.info);
        }
        if (lossy)
            *lossy = *lossy || runLossy || pairLossy;
        runStart = ++at + 1;
    }
    bool runLossy = false;
    if (runStart < text.size())
        AppendMultiByte(codePage, text.substr(runStart), out, &runLossy);
    if (lossy)
        *lossy = *lossy || runLossy;
    return true;
}

unsigned GetAnsiCodePage() {
    return GetACP();
}

} // namespace platform
