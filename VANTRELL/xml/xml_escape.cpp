// Text escaping, CDATA wrapping and character reference resolution of the XML engine.
#include "xml/xml_escape.h"

#include <algorithm>
#include <bit>

#include "platform/text.h"
#include "xml/xml_entity_table.h"
#include "xml/xml_vectors.h"

namespace xml {
namespace {

// ---------------------------------------------------------------------------------------------
// Character classes
// ---------------------------------------------------------------------------------------------

constexpr bool IsWhiteSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

constexpr bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

constexpr bool IsAsciiCapital(char16_t c) {
    return c >= u'A' && c <= u'Z';
}

constexpr bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The first character of a reference that kEscapeKeepReferences keeps.
constexpr bool IsReferenceStart(char16_t c) {
    return c == u'#' || c == u':' || c == u'_' || IsAsciiLetter(c) || c > 127;
}

// A following character of such a reference, up to its ";".
constexpr bool IsReferencePart(char16_t c) {
    return c == u'-' || c == u'.' || c == u':' || c == u'_' || IsDigit(c) || IsAsciiLetter(c) ||
           c > 127;
}

// ---------------------------------------------------------------------------------------------
// Escaping
// ---------------------------------------------------------------------------------------------

// The replacement of `c`, or an empty view when the mode leaves it as it is.
constexpr std::u16string_view Replacement(char16_t c, bool attribute) {
    switch (c) {
    case u'<':
        return u"&lt;";
    case u'&':
        return u"&amp;";
    case u'>':
        return u"&gt;";
    case u'"':
        return attribute ? u"&quot;" : u"";
    case u'\'':
        return attribute ? u"&apos;" : u"";
    default:
        return u"";
    }
}

// FirstEscaped finds the characters that Replacement replaces (none of them above 127).
constexpr bool ReplacedAsFirstEscapedFinds(bool attribute) {
    const std::uint64_t escaped = detail::EscapedSet(attribute ? kEscapeAttribute : 0);
    for (unsigned c = 0; c < 128; ++c) {
        const bool found = detail::InSet(static_cast<char16_t>(c), escaped);
        if (found == Replacement(static_cast<char16_t>(c), attribute).empty()) {
            return false;
        }
    }
    return true;
}
static_assert(ReplacedAsFirstEscapedFinds(false) && ReplacedAsFirstEscapedFinds(true));

// Index of the ";" ending the reference that starts with the "&" at `amp`, or 0 if none does.
std::size_t KeptReferenceEnd(std::u16string_view value, std::size_t amp) {
    std::size_t at = amp + 1;
    if (at >= value.size() || !IsReferenceStart(value[at])) {
        return 0;
    }
    for (++at; at < value.size(); ++at) {
        if (value[at] == u';') {
            return at;
        }
        if (!IsReferencePart(value[at])) {
            return 0;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// References
// ---------------------------------------------------------------------------------------------

// Longest name collected after an "&"; its ";" must come at the latest as the next character.
constexpr std::size_t kMaxReferenceName = 9;
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

constexpr bool IsScalarValue(std::int64_t code) {
    return code > 0 && code <= kMaxCodePoint && (code < 0xD800 || code > 0xDFFF);
}

constexpr int DigitValue(char16_t c, int base) {
    int value = IsDigit(c) ? c - u'0' : (c >= u'a' && c <= u'z') ? c - u'a' + 10 : 99;
    return value < base ? value : -1;
}

// The number of a numeric reference, read as the C library's strtol reads it (leading
// white space, a sign, for base 16 an optional "0x", then digits up to the first non-digit),
// or -1 when that is no Unicode scalar value. The text is lower case already.
std::int64_t ParseNumber(std::u16string_view digits, int base) {
    std::size_t at = 0;
    while (at < digits.size() &&
           (IsWhiteSpace(digits[at]) || digits[at] == u'\v' || digits[at] == u'\f')) {
        ++at;
    }
    bool negative = false;
    if (at < digits.size() && (digits[at] == u'+' || digits[at] == u'-')) {
        negative = digits[at++] == u'-';
    }
    if (base == 16 && at + 2 < digits.size() && digits[at] == u'0' && digits[at + 1] == u'x' &&
        DigitValue(digits[at + 2], 16) >= 0) {
        at += 2;
    }
    std::int64_t value = 0;
    for (; at < digits.size(); ++at) {
        int digit = DigitValue(digits[at], base);
        if (digit < 0) {
            break;
        }
        // Saturating: anything above the last code point is rejected the same way.
        value = std::min<std::int64_t>(value * base + digit, std::int64_t{kMaxCodePoint} + 1);
    }
    if (negative) {
        value = -value;
    }
    return IsScalarValue(value) ? value : -1;
}

constexpr std::uint32_t EntryCode(std::u16string_view bucket, std::size_t entry) {
    std::uint32_t code = 0;
    for (std::size_t i = 1; i <= 4; ++i) {
        code = code * 10 + (bucket[entry + i] - u'0');
    }
    return code;
}

// Looks up a lower-case name; `anyCapital` tells whether it was written with a capital letter,
// which picks the first of two entries under the same name.
std::uint32_t FindEntity(std::u16string_view lower, bool anyCapital) {
    unsigned hash = 0;
    for (char16_t c : lower) {
        hash += c;
    }
    const std::u16string_view bucket = detail::kEntityBuckets[hash % detail::kEntityBucketCount];
    const auto matches = [&](std::size_t entry) {
        return entry < bucket.size() && std::size_t(bucket[entry] - u'0') == lower.size() &&
               bucket.substr(entry + 5, lower.size()) == lower;
    };
    for (std::size_t entry = 0; entry < bucket.size(); entry += bucket[entry] - u'0' + 5) {
        if (matches(entry)) {
            const std::size_t next = entry + lower.size() + 5;
            return EntryCode(bucket, !anyCapital && matches(next) ? next : entry);
        }
    }
    return 0;
}

// Resolves the reference whose "&" is at `amp`. Appends its character and returns the position
// after its ";", or appends the "&" alone and returns the position after it.
const char16_t* AppendReference(std::u16string& out, const char16_t* amp, const char16_t* end) {
    char16_t name[kMaxReferenceName];
    std::size_t length = 0;
    bool anyCapital = false;
    const char16_t* at = amp + 1;
    for (; at < end && *at != u';'; ++at) {
        if (length == kMaxReferenceName || *at >= 128) {
            break;
        }
        anyCapital |= IsAsciiCapital(*at);
        name[length++] = IsAsciiCapital(*at) ? char16_t(*at + (u'a' - u'A')) : *at;
    }
    std::uint32_t code = 0;
    if (at < end && *at == u';') {
        const std::u16string_view collected(name, length);
        if (length > 0 && name[0] == u'#') {
            const bool hex = length > 1 && name[1] == u'x';
            const std::int64_t number = ParseNumber(collected.substr(hex ? 2 : 1), hex ? 16 : 10);
            code = number > 0 ? std::uint32_t(number) : 0;
        } else {
            code = FindEntity(collected, anyCapital);
        }
    }
    if (code == 0) {
        out.push_back(u'&');
        return amp + 1;
    }
    platform::AppendUtf16(out, code);
    return at + 1;
}

void UnescapeWithWhiteSpace(std::u16string& out, const char16_t* text, const char16_t* end,
                            bool collapse) {
    bool content = false;
    bool inRun = false;
    std::size_t runStart = 0;
    for (const char16_t* at = text; at < end;) {
        const char16_t c = *at;
        if (IsWhiteSpace(c)) {
            ++at;
            if (!content) {
                continue;
            }
            if (!inRun) {
                inRun = true;
                runStart = out.size();
                out.push_back(collapse ? u' ' : c);
            } else if (!collapse) {
                out.push_back(c);
            }
            continue;
        }
        content = true;
        inRun = false;
        if (c == u'&') {
            at = AppendReference(out, at, end);
        } else {
            out.push_back(c);
            ++at;
        }
    }
    if (inRun) {
        out.resize(runStart);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Public interface
// ---------------------------------------------------------------------------------------------

std::size_t detail::FirstEscapedInLong(std::u16string_view value, unsigned flags) {
    const bool attribute = (flags & kEscapeAttribute) != 0;
    std::size_t i = 0;
    // Sixteen characters a step (the data of a message), packed to bytes: those above 255
    // become 255 or 0, neither of them in the set.
    for (; i + 16 <= value.size(); i += 16) {
        const vec::Bytes16 v = vec::Bytes16::Load(value.data() + i);
        auto found = v.Is('<') | v.Is('&') | v.Is('>');
        if (attribute)
            found = found | v.Is('"') | v.Is('\'');
        if (const uint32_t hits = found.Bits(); hits != 0)
            return i + static_cast<std::size_t>(std::countr_zero(hits));
    }
    const std::uint64_t escaped = EscapedSet(flags);
    while (i < value.size() && !InSet(value[i], escaped))
        ++i;
    return i;
}

void EscapeTextTo(std::u16string& out, std::u16string_view value, unsigned flags) {
    const bool attribute = (flags & kEscapeAttribute) != 0;
    const bool keepReferences = (flags & kEscapeKeepReferences) != 0;
    // Most values hold no escaped character and go in with one append.
    std::size_t i = FirstEscaped(value, flags);
    if (i == value.size()) {
        out.append(value);
        return;
    }
    out.reserve(out.size() + value.size() + value.size() / 10 + 7);
    std::size_t copied = 0;
    for (; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (c > u'>') {
            continue;
        }
        const std::u16string_view replacement = Replacement(c, attribute);
        if (replacement.empty()) {
            continue;
        }
        if (c == u'&' && keepReferences) {
            if (const std::size_t end = KeptReferenceEnd(value, i)) {
                i = end;
                continue;
            }
        }
        out.append(value.substr(copied, i - copied));
        out.append(replacement);
        copied = i + 1;
    }
    out.append(value.substr(copied));
}

std::u16string EscapeText(std::u16string_view value, unsigned flags) {
    std::u16string out;
    EscapeTextTo(out, value, flags);
    return out;
}

void WrapCdataTo(std::u16string& out, std::u16string_view value) {
    constexpr std::u16string_view kEnd = u"]]>";
    out.append(u"<![CDATA[");
    std::size_t copied = 0;
    for (std::size_t found; (found = value.find(kEnd, copied)) != std::u16string_view::npos;
         copied = found + kEnd.size()) {
        out.append(value.substr(copied, found - copied));
        out.append(u"]]]]><![CDATA[>");
    }
    out.append(value.substr(copied));
    out.append(kEnd);
}

std::u16string WrapCdata(std::u16string_view value) {
    std::u16string out;
    WrapCdataTo(out, value);
    return out;
}

void UnescapeTextTo(std::u16string& out, const char16_t* text, std::size_t count, unsigned flags) {
    if (text == nullptr) {
        return;
    }
    if (count == kUntilNul) {
        count = std::char_traits<char16_t>::length(text);
    }
    const char16_t* const end = text + count;
    out.reserve(out.size() + count);
    if ((flags & (kUnescapeTrimWhiteSpace | kUnescapeCollapseWhiteSpace)) != 0) {
        UnescapeWithWhiteSpace(out, text, end, (flags & kUnescapeCollapseWhiteSpace) != 0);
        return;
    }
    for (const char16_t* at = text; at < end;) {
        const char16_t* amp = std::find(at, end, u'&');
        out.append(at, amp);
        at = amp < end ? AppendReference(out, amp, end) : end;
    }
}

std::u16string UnescapeText(const char16_t* text, std::size_t count, unsigned flags) {
    // Most texts hold no reference and keep their white space: a plain copy.
    if (text != nullptr && count != kUntilNul &&
        (flags & (kUnescapeTrimWhiteSpace | kUnescapeCollapseWhiteSpace)) == 0 &&
        std::find(text, text + count, u'&') == text + count) {
        return std::u16string(text, count);
    }
    std::u16string out;
    UnescapeTextTo(out, text, count, flags);
    return out;
}

std::uint32_t LookupEntity(std::u16string_view name) {
    if (name.size() > kMaxReferenceName) {
        return 0;
    }
    char16_t lower[kMaxReferenceName];
    bool anyCapital = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        anyCapital |= IsAsciiCapital(name[i]);
        lower[i] = IsAsciiCapital(name[i]) ? char16_t(name[i] + (u'a' - u'A')) : name[i];
    }
    return FindEntity(std::u16string_view(lower, name.size()), anyCapital);
}

} // namespace xml
