// UTF-16 to UTF-8 conversion.
#include "message/utf8.h"

#include <cstdint>

namespace message {

namespace {

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Callers pass no surrogates and nothing above 0x10FFFF; neither is checked here. The lead byte
// takes the top bits and each further byte the next six: 0x20AC gives E2 82 AC.
void AppendCodePoint(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

void AppendUtf8(std::string& out, std::u16string_view text) {
    // A lower bound: each UTF-16 unit yields at least one byte, a pair four for its two. Only
    // non-ASCII text can outgrow it.
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            AppendCodePoint(out, 0x10000 + ((std::uint32_t{c} - 0xD800) << 10) +
                                     (std::uint32_t{text[i + 1]} - 0xDC00));
            // Skips the low half, which would otherwise be read again as unpaired and add a
            // U+FFFD.
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            AppendCodePoint(out, kReplacementCharacter);
        } else {
            AppendCodePoint(out, c);
        }
    }
}

} // namespace message

bool WideToUtf8(std::string& out, const char16_t* text) {
    // Comes before the check, so a false return also leaves `out` empty.
    out.clear();
    if (text == nullptr || *text == u'\0')
        return false;
    message::AppendUtf8(out, text);
    return true;
}
