// Character classes of the XML engine and the fast search for one character in UTF-16 text.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "xml/xml_vectors.h"

namespace xml {

// ---------------------------------------------------------------------------------------------
// Character classes
// ---------------------------------------------------------------------------------------------

/// Tab, line feed, carriage return, space: white space everywhere in the engine.
inline constexpr uint8_t kCharWhite = 0x01;
/// Ends a name in the node scanner: white space, "/", ">".
inline constexpr uint8_t kCharScanNameEnd = 0x02;
/// Can follow "<" to start a start tag: ":", "_", and everything outside 0x00-0x40 and
/// 0x5B-0x60 (the letters, "{", "|", "}", "~", DEL and every character above 127).
inline constexpr uint8_t kCharTagStart = 0x04;
/// Ends an element's own name when it is compared: white space, "!", '"', "'", "/", ";", "<",
/// "=", ">", "?", "\".
inline constexpr uint8_t kCharCompareNameEnd = 0x08;
/// Ends an attribute token: white space, "/", "=", ">", "?".
inline constexpr uint8_t kCharTokenEnd = 0x10;
/// Ends a segment name of a path: " ", "/", "=", "[", "]".
inline constexpr uint8_t kCharPathNameEnd = 0x20;
/// Ends an unquoted attribute value in a start tag: white space, ">".
inline constexpr uint8_t kCharValueEnd = 0x80;

namespace detail {

constexpr uint8_t ClassOf(unsigned c) {
    uint8_t bits = 0;
    const bool white = c == '\t' || c == '\n' || c == '\r' || c == ' ';
    if (white)
        bits |= kCharWhite | kCharScanNameEnd | kCharCompareNameEnd | kCharTokenEnd | kCharValueEnd;
    if (c == '/' || c == '>')
        bits |= kCharScanNameEnd;
    if (c == ':' || c == '_' || !((c <= 0x40) || (c >= 0x5B && c <= 0x60)))
        bits |= kCharTagStart;
    if (c == '!' || c == '"' || c == '\'' || c == '/' || c == ';' || c == '<' || c == '=' ||
        c == '>' || c == '?' || c == '\\')
        bits |= kCharCompareNameEnd;
    if (c == '/' || c == '=' || c == '>' || c == '?')
        bits |= kCharTokenEnd;
    if (c == ' ' || c == '/' || c == '=' || c == '[' || c == ']')
        bits |= kCharPathNameEnd;
    if (c == '>')
        bits |= kCharValueEnd;
    return bits;
}

/// Classes of the ASCII characters, and in the last entry those of every character above 127.
struct CharTable {
    uint8_t bits[129];
    constexpr CharTable() : bits() {
        for (unsigned c = 0; c < 128; ++c)
            bits[c] = ClassOf(c);
        bits[128] = kCharTagStart;
    }
};

inline constexpr CharTable kCharTable{};

} // namespace detail

/// True when `c` has any of the class bits `mask`. Characters above 127 are start characters of
/// tags and belong to no other class.
inline bool Is(char16_t c, uint8_t mask) {
    // One load and one AND; the minimum folds every character above 127 onto the last entry.
    return (detail::kCharTable.bits[c < 128 ? c : 128] & mask) != 0;
}

inline bool IsWhite(char16_t c) {
    return Is(c, kCharWhite);
}

/// Skips characters that have none of the bits `mask`; returns the first that has one, or end.
inline const char16_t* SkipUntil(const char16_t* p, const char16_t* end, uint8_t mask) {
    while (p != end && !Is(*p, mask))
        ++p;
    return p;
}

/// Skips white space.
inline const char16_t* SkipWhite(const char16_t* p, const char16_t* end) {
    while (p != end && IsWhite(*p))
        ++p;
    return p;
}

namespace detail {

/// ASCII characters of plain names: 1 may start a name, 2 may follow.
inline constexpr auto kPlainNameCharacters = [] {
    std::array<uint8_t, 128> table{};
    for (unsigned c = 0; c < 128; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter || c == '_')
            table[c] = 3;
        else if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':')
            table[c] = 2;
    }
    return table;
}();

} // namespace detail

/// Whether `c` may start a plain name: an ASCII letter or "_".
inline bool IsPlainNameStart(char16_t c) {
    return c < 128 && (detail::kPlainNameCharacters[c] & 1) != 0;
}

/// Whether `c` may follow in a plain name: an ASCII letter, digit or one of "_-.:".
inline bool IsPlainNameCharacter(char16_t c) {
    return c < 128 && (detail::kPlainNameCharacters[c] & 2) != 0;
}

namespace detail {

/// The characters at `p` as one unsigned word of their size.
template <class Word> inline Word WordAt(const char16_t* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

} // namespace detail

/// Whether the `length` characters at `a` and `b` are the same: four a step, names are short.
/// The last step may overlap the one before, and two or three characters take two overlapping
/// pairs, so that a short name costs one or two compares.
inline bool SameCharacters(const char16_t* a, const char16_t* b, size_t length) {
    using detail::WordAt;
    if (length >= 4) {
        const size_t last = length - 4;
        for (size_t i = 0; i < last; i += 4)
            if (WordAt<uint64_t>(a + i) != WordAt<uint64_t>(b + i))
                return false;
        return WordAt<uint64_t>(a + last) == WordAt<uint64_t>(b + last);
    }
    if (length >= 2)
        return WordAt<uint32_t>(a) == WordAt<uint32_t>(b) &&
               WordAt<uint32_t>(a + length - 2) == WordAt<uint32_t>(b + length - 2);
    return length == 0 || *a == *b;
}

// ---------------------------------------------------------------------------------------------
// Fast search
// ---------------------------------------------------------------------------------------------

/// The first `c` (an ASCII character other than NUL) in [p, end), or end. Sixteen characters a
/// step.
inline const char16_t* FindChar(const char16_t* p, const char16_t* end, char16_t c) {
    while (end - p >= 16) {
        // As bytes: characters above 255 become 0 or 255, neither of them `c`.
        if (const uint32_t mask = vec::Bytes16::Load(p).Equal(static_cast<char>(c)))
            return p + std::countr_zero(mask);
        p += 16;
    }
    if (end - p >= 8) {
        if (const uint32_t mask = vec::Units8::Load(p).Equal(c))
            return p + (std::countr_zero(mask) >> 1);
        p += 8;
    }
    while (p != end && *p != c)
        ++p;
    return p;
}

/// The next "<" from `p` in a text: markup mostly follows markup directly or after a line break,
/// which three plain reads find before the search.
inline const char16_t* FindMarkup(const char16_t* p, const char16_t* end) {
    if (end - p >= 3) {
        if (p[0] == '<')
            return p;
        if (p[1] == '<')
            return p + 1;
        if (p[2] == '<')
            return p + 2;
    }
    return FindChar(p, end, u'<');
}

/// The first `a` or `b` in [p, end), or end.
inline const char16_t* FindEither(const char16_t* p, const char16_t* end, char16_t a, char16_t b) {
    while (end - p >= 8) {
        const vec::Units8 v = vec::Units8::Load(p);
        if (const uint32_t mask = (v.Is(a) | v.Is(b)).Bits())
            return p + (std::countr_zero(mask) >> 1);
        p += 8;
    }
    while (p != end && *p != a && *p != b)
        ++p;
    return p;
}

/// The first `a` or `b` (ASCII characters other than NUL) in [p, end), or end. Sixteen
/// characters a step, also past `end` where the text (which ends at `readable`) holds them, so
/// that a short text's length decides no branch.
inline const char16_t* FindEitherBefore(const char16_t* p, const char16_t* end,
                                        const char16_t* readable, char16_t a, char16_t b) {
    for (; p < end && readable - p >= 16; p += 16) {
        const vec::Bytes16 v = vec::Bytes16::Load(p);
        if (const uint32_t mask = (v.Is(static_cast<char>(a)) | v.Is(static_cast<char>(b))).Bits())
            return std::min(p + std::countr_zero(mask), end);
    }
    return p < end ? FindEither(p, end, a, b) : end;
}

/// Copies `count` characters; with `stream`, past the cache where the stores allow it (for
/// large texts that nothing reads soon); then StreamFence orders those stores before later ones.
inline void CopyCharacters(char16_t* to, const char16_t* from, size_t count, bool stream) {
    vec::CopyUnits(to, from, count, stream);
}

inline void StreamFence() {
    vec::StreamFence();
}

/// Characters of a start tag window: the tag scan reads a tag this many characters a step.
inline constexpr int kTagWindow = 32;

/// Where the window of kTagWindow characters at a start tag's name, or at a later part of the
/// tag, holds what the tag turns on: one bit a character, the lowest for the first.
struct TagBits {
    uint32_t equals;  ///< "="
    uint32_t greater; ///< ">"
    uint32_t quotes;  ///< the quote asked for
};

/// Where the 16 characters at `p` (a half of a start tag's window) may end a name, and where they
/// hold a ">".
struct NameEndBits {
    /// Every white space, "/" and ">", and also the other characters at or below a space (a
    /// character above 255 can count as one): fewer compares than the exact test; the caller
    /// checks the first one it finds.
    uint32_t candidates;
    uint32_t greater;
};

inline NameEndBits FindNameEndCandidateBits(const char16_t* p) {
    const vec::Bytes16 v = vec::Bytes16::Load(p);
    const vec::Mask greater = v.Is('>');
    return {(v.IsAtMost(' ') | greater | v.Is('/')).Bits(), greater.Bits()};
}

/// Whether a character that FindNameEndCandidateBits found other than ">" ends a name: white
/// space or "/" (the found characters above 255 and the other ones at or below a space do not).
inline bool IsNameEndCandidateEnd(char16_t c) {
    constexpr uint64_t kEnds = uint64_t{1} << ' ' | uint64_t{1} << '\t' | uint64_t{1} << '\n' |
                               uint64_t{1} << '\r' | uint64_t{1} << '/';
    return c < 64 && (kEnds >> c & 1) != 0;
}

/// The stops of the window at `p`, with `quote` for the quotes.
inline TagBits FindValueBits(const char16_t* p, char quote) {
    const vec::Bytes16 low = vec::Bytes16::Load(p);
    const vec::Bytes16 high = vec::Bytes16::Load(p + 16);
    const auto both = [&](char c) { return low.Equal(c) | high.Equal(c) << 16; };
    return {both('='), both('>'), both(quote)};
}

/// The first character at or after `p` that has a class bit of `mask`, one of kCharScanNameEnd
/// or kCharCompareNameEnd; there is one before `readable` (the end of the characters that may be
/// read, a tag's ">" comes first). Sixteen characters are tried at once where they can be read:
/// names are short, but longer than a plain loop is fast for.
inline const char16_t* FindNameEnd(const char16_t* p, const char16_t* readable, uint8_t mask) {
    if (readable - p >= 16) {
        const vec::Bytes16 v = vec::Bytes16::Load(p);
        // Every such character, and also the other ones at or below a space (a character from
        // 0x8000 on can count as one), and for compared names those from "#" to "&": the first
        // is checked.
        const auto ends = mask & kCharCompareNameEnd
                              ? v.IsAtMost('\'') | v.Is('/') | v.IsBetween(';', '?') | v.Is('\\')
                              : v.IsAtMost(' ') | v.Is('/') | v.Is('>');
        const uint32_t candidates = ends.Bits();
        if (candidates == 0)
            p += 16;
        else
            p += std::countr_zero(candidates);
    }
    while (!Is(*p, mask))
        ++p;
    return p;
}

/// Each bit set when an odd number of the bits of `bits` at or below it are set: with the quotes
/// of a window, the characters from an opening quote up to its closing one.
inline uint32_t PrefixParity(uint32_t bits) {
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    return bits;
}

/// The end of a name as the scanner reads it: the first white space, "/" or ">" in [p, end), or
/// end. Eight characters a step.
inline const char16_t* FindScanNameEnd(const char16_t* p, const char16_t* end) {
    while (end - p >= 8) {
        const vec::Units8 v = vec::Units8::Load(p);
        if (const uint32_t mask =
                (v.Is(' ') | v.Is('\t') | v.Is('\n') | v.Is('\r') | v.Is('/') | v.Is('>')).Bits())
            return p + (std::countr_zero(mask) >> 1);
        p += 8;
    }
    return SkipUntil(p, end, kCharScanNameEnd);
}

} // namespace xml
