// File reading, text decoding and JSON string output of the vantrell-xml tool.
#include "text_io.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tool {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, std::uint32_t code) {
    if (code <= 0xFFFF) {
        out.push_back(char16_t(code));
    } else {
        // The high half carries the upper ten bits after subtracting 0x10000, the low half the
        // lower ten, which the subtraction leaves unchanged: 0x1F600 becomes 0xD83D 0xDE00.
        out.push_back(char16_t(0xD800 | ((code - 0x10000) >> 10)));
        out.push_back(char16_t(0xDC00 | (code & 0x3FF)));
    }
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string out;
    out.reserve(bytes.size() / 2 + 1);
    std::size_t at = 0;
    // Testing at + 1 rather than subtracting from size() keeps empty input from wrapping around,
    // and leaves at on the last byte when the count is odd.
    for (; at + 1 < bytes.size(); at += 2) {
        // The unsigned casts keep bytes from 0x80 up from sign-extending into the other half of
        // the unit.
        const auto first = std::uint8_t(bytes[at]);
        const auto second = std::uint8_t(bytes[at + 1]);
        out.push_back(bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
    }
    if (at < bytes.size()) {
        out.push_back(kReplacement);
    }
    return out;
}

// Standard UTF-8 (no overlong forms, no surrogates, nothing above 0x10FFFF); each malformed
// sequence becomes one replacement character.
std::u16string DecodeUtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = std::uint8_t(bytes[at]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++at;
            continue;
        }
        // A stray continuation byte (0x80 to 0xBF) gets length 1, which the validity test below
        // rejects.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        std::uint32_t code = lead & (0x7F >> length);
        std::size_t taken = 1;
        // Stops before a byte that is not a continuation, so that byte is decoded afresh: E2 82 41
        // gives one replacement character and then "A".
        for (; taken < length && at + taken < bytes.size(); ++taken) {
            const auto next = std::uint8_t(bytes[at + taken]);
            if ((next & 0xC0) != 0x80) {
                break;
            }
            code = code << 6 | (next & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length; C0 80 decodes to 0, below
        // 0x80, and is rejected as overlong.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        const bool valid = length > 1 && taken == length && code >= kSmallest[length] &&
                           code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        AppendUtf16(out, valid ? code : kReplacement);
        // Since taken starts at 1, the loop advances even on a malformed byte.
        at += taken;
    }
    return out;
}

// Each continuation byte carries six bits, the lead byte the rest: 0x20AC becomes E2 82 AC.
// Surrogates are not filtered here; AppendJsonString escapes lone ones before they get this far.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | code >> 6));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | code >> 12));
        out.push_back(char(0x80 | (code >> 6 & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | code >> 18));
        out.push_back(char(0x80 | (code >> 12 & 0x3F)));
        out.push_back(char(0x80 | (code >> 6 & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

void AppendEscape(std::string& out, unsigned unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", unit);
    out += escape;
}

} // namespace

// The byte-order mark is cut off before decoding, so it does not show up as U+FEFF in the text; FF
// FE 41 00 gives just "A".
std::u16string DecodeText(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        return DecodeUtf16(bytes.substr(2), false);
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return DecodeUtf16(bytes.substr(2), true);
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    return DecodeUtf8(bytes);
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::error_code error;
    // The error_code overload returns false instead of throwing, so a missing path goes on to fail
    // at the open below.
    if (std::filesystem::is_directory(path, error)) {
        return std::nullopt; // a folder opens as a stream on some systems but reads as nothing
    }
    // Binary mode prevents newline translation, which would corrupt UTF-16 units containing the
    // byte 0x0A or 0x0D.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return std::nullopt;
    }
    return bytes;
}

void AppendJsonString(std::string& out, std::u16string_view text) {
    out.push_back('"');
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (unit == u'"' || unit == u'\\') {
            out.push_back('\\');
            out.push_back(char(unit));
        } else if (unit < 0x20) {
            AppendEscape(out, unit);
        } else if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() &&
                   text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
            // Both halves are consumed here, hence the second advance of at; a high surrogate at
            // the end of the text fails the bounds test and is escaped instead.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800u) << 10) + (text[at + 1] - 0xDC00u));
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendEscape(out, unit);
        } else {
            AppendUtf8(out, unit);
        }
    }
    out.push_back('"');
}

} // namespace tool
