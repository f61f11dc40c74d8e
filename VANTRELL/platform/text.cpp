// UTF-8 <-> UTF-16 conversion, the same on every platform.
#include "platform/text.h"

#include <cstdint>

namespace platform {

namespace {

// Converts between UTF-8 and UTF-16 without ever reporting failure: malformed input turns into
// this character. Utf8ToUtf16 copies ASCII directly and passes other bytes through DecodeUtf8 and
// AppendUtf16. In the other direction, Utf16ToUtf8 relies on AppendUtf8, which makes room for the
// worst case, has EncodeUtf8 fill it and trims the rest.
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

void AppendUtf16(std::u16string &out, char32_t code) {
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
    } else {
        // U+1F600 becomes 0xF600 here; its upper bits 0x3D and lower ten bits 0x200 give the pair
        // D83D DE00.
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
}

// Decodes one sequence at text[i] and advances i past it. A broken sequence yields one
// U+FFFD for its lead byte and the continuation bytes that followed it, so that the next
// character is not swallowed.
char32_t DecodeUtf8(std::string_view text, size_t &i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) {
        return lead;
    }
    size_t length;
    char32_t code;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
        // A stray continuation byte, or a lead byte from 0xF8 up, consumes only itself.
        return kReplacement;
    }
    for (size_t k = 0; k < length; ++k) {
        if (i + k == text.size() || !IsContinuation(static_cast<unsigned char>(text[i + k]))) {
            // Leaves i on the byte that broke the sequence: E2 82 41 gives one U+FFFD, then 'A'.
            i += k;
            return kReplacement;
        }
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    // By now i is past the sequence, so a rejected one yields a single U+FFFD. C0 80 decodes to 0,
    // below the two-byte minimum of 0x80.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return kReplacement;
    }
    return code;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            out.push_back(byte);
            ++i;
        } else {
            AppendUtf16(out, DecodeUtf8(utf8, i));
        }
    }
    return out;
}

size_t EncodeUtf8(std::u16string_view utf16, char *out) {
    char *const start = out;
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = utf16[i];
        if (code < 0x80) {
            *out++ = static_cast<char>(code);
            continue;
        }
        if (code >= 0xD800 && code <= 0xDFFF) {
            const bool pairs = code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
                               utf16[i + 1] <= 0xDFFF;
            if (pairs) {
                // The increment consumes the low surrogate too. D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00);
            } else {
                // Only this unit is replaced; the next one is examined on its own.
                code = kReplacement;
            }
        }
        if (code < 0x800) {
            *out++ = static_cast<char>(0xC0 | (code >> 6));
        } else if (code < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (code >> 12));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        }
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return static_cast<size_t>(out - start);
}

void AppendUtf8(std::string &out, std::u16string_view utf16) {
    const size_t start = out.size();
    // EncodeUtf8 checks no bounds, so the room must exist first. Three bytes per unit also covers
    // a surrogate pair, which needs four for two units.
    out.resize(start + kMaxUtf8PerUtf16 * utf16.size());
    out.resize(start + EncodeUtf8(utf16, out.data() + start));
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    AppendUtf8(out, utf16);
    return out;
}

} // namespace platform
