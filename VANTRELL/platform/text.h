// The text encodings every layer shares: the one UTF-8 <-> UTF-16 codec and what the code pages
// can do. The module's text is UTF-16 everywhere; UTF-8 is what files, terminals, the Linux
// system and "TEXT" message data take.
//
// This header is the lowest piece of the layers: it uses the standard library only, holds no
// system call and needs no source file, so the XML engine, which depends on nothing of ours and
// nothing of the operating system, includes it as well as the messages and the platform layer
// do. That keeps one codec for the whole module without the engine reaching the system, and
// without the platform layer reaching up into the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// U+FFFD, which stands for what cannot be decoded or encoded.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// ---------------------------------------------------------------------------------------------
// UTF-16
// ---------------------------------------------------------------------------------------------

constexpr bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

constexpr bool IsSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

/// True when text[at] and text[at + 1] are a high and a low surrogate, one character.
constexpr bool IsSurrogatePairAt(std::u16string_view text, std::size_t at) {
    return at + 1 < text.size() && IsHighSurrogate(text[at]) && IsLowSurrogate(text[at + 1]);
}

/// The character at text[at], a surrogate pair read as one, and `at` advanced past it. A lone
/// surrogate reads as U+FFFD and counts in `loneSurrogates`.
constexpr char32_t NextCodePoint(std::u16string_view text, std::size_t& at,
                                 std::size_t& loneSurrogates) {
    const char32_t unit = text[at++];
    if (!IsSurrogate(unit))
        return unit;
    if (IsHighSurrogate(unit) && at < text.size() && IsLowSurrogate(text[at]))
        return 0x10000 + ((unit - 0xD800) << 10) + (char32_t(text[at++]) - 0xDC00);
    ++loneSurrogates;
    return kReplacementCharacter;
}

/// Appends the UTF-16 form of the code point `code` (at most U+10FFFF) to `out`.
inline void AppendUtf16(std::u16string& out, char32_t code) {
    if (code <= 0xFFFF) {
        out.push_back(char16_t(code));
    } else {
        out.push_back(char16_t(0xD800 | ((code - 0x10000) >> 10)));
        out.push_back(char16_t(0xDC00 | (code & 0x3FF)));
    }
}

// ---------------------------------------------------------------------------------------------
// UTF-8 (standard UTF-8, sequences of up to four bytes)
// ---------------------------------------------------------------------------------------------

/// Most UTF-8 bytes one UTF-16 unit can need.
inline constexpr std::size_t kMaxUtf8PerUtf16 = 3;

/// Writes the UTF-8 form (one to four bytes) of the code point `code` to `out`; returns the
/// bytes written.
constexpr std::size_t EncodeUtf8CodePoint(char32_t code, char* out) {
    if (code < 0x80) {
        out[0] = char(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = char(0xC0 | code >> 6);
        out[1] = char(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = char(0xE0 | code >> 12);
        out[1] = char(0x80 | (code >> 6 & 0x3F));
        out[2] = char(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | code >> 18);
    out[1] = char(0x80 | (code >> 12 & 0x3F));
    out[2] = char(0x80 | (code >> 6 & 0x3F));
    out[3] = char(0x80 | (code & 0x3F));
    return 4;
}

/// Appends the UTF-8 form of the code point `code` to `out`.
inline void AppendUtf8CodePoint(std::string& out, char32_t code) {
    char bytes[4];
    out.append(bytes, EncodeUtf8CodePoint(code, bytes));
}

/// What EncodeUtf8 wrote.
struct Utf8Encoding {
    std::size_t bytes = 0;          ///< Bytes written.
    std::size_t loneSurrogates = 0; ///< Surrogates without their other half, each as U+FFFD.
};

/// Writes the UTF-8 form of `text` to `out`, which must hold kMaxUtf8PerUtf16 * text.size()
/// bytes. A lone surrogate becomes U+FFFD.
constexpr Utf8Encoding EncodeUtf8(std::u16string_view text, char* out) {
    Utf8Encoding result;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] < 0x80) {
            out[result.bytes++] = char(text[at++]);
            continue;
        }
        const char32_t code = NextCodePoint(text, at, result.loneSurrogates);
        result.bytes += EncodeUtf8CodePoint(code, out + result.bytes);
    }
    return result;
}

/// Appends the UTF-8 form of `text` to `out` (same rules as EncodeUtf8); returns the number of
/// lone surrogates.
inline std::size_t AppendUtf8(std::string& out, std::u16string_view text) {
    const std::size_t start = out.size();
    out.resize(start + kMaxUtf8PerUtf16 * text.size());
    const Utf8Encoding written = EncodeUtf8(text, out.data() + start);
    out.resize(start + written.bytes);
    return written.loneSurrogates;
}

/// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
inline std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    AppendUtf8(out, text);
    return out;
}

namespace utf8_detail {

/// Length of the sequence that `lead` starts (0 for a byte that cannot start one).
constexpr std::size_t SequenceLength(std::uint8_t lead) {
    return lead < 0x80   ? 1
           : lead < 0xC2 ? 0
           : lead < 0xE0 ? 2
           : lead < 0xF0 ? 3
           : lead < 0xF5 ? 4
                         : 0;
}

/// The range the second byte of a sequence must lie in (it rules out overlong forms, encoded
/// surrogates and values above U+10FFFF); the later bytes are plain continuation bytes.
constexpr bool SecondByteFits(std::uint8_t lead, std::uint8_t second) {
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return (second & 0xC0) == 0x80;
    }
}

/// How a sequence at the start of the bytes reads.
struct Sequence {
    enum Kind { kValid, kMalformed, kCut } kind;
    std::size_t length; ///< Bytes it takes (a malformed one: up to the first byte that fails).
};

constexpr Sequence ReadSequence(const std::uint8_t* p, std::size_t available) {
    const std::size_t length = SequenceLength(p[0]);
    if (length == 0)
        return {Sequence::kMalformed, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if (i == available)
            return {Sequence::kCut, i};
        const bool fits = i == 1 ? SecondByteFits(p[0], p[1]) : (p[i] & 0xC0) == 0x80;
        if (!fits)
            return {Sequence::kMalformed, i};
    }
    return {Sequence::kValid, length};
}

constexpr char32_t SequenceValue(const std::uint8_t* p, std::size_t length) {
    constexpr std::uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = p[0] & kLeadMask[length];
    for (std::size_t i = 1; i < length; ++i)
        value = value << 6 | (p[i] & 0x3F);
    return value;
}

} // namespace utf8_detail

/// Appends the UTF-16 form of `bytes` to `out` and returns the bytes consumed: all of them,
/// except that with `final` false a sequence cut off at the end is left for the next block.
/// Malformed input becomes U+FFFD, one for each maximal part of a sequence that could have
/// started a valid one (the practice the Unicode standard recommends): a stray byte, an overlong
/// form, an encoded surrogate or a value above U+10FFFF yields one U+FFFD per byte, a sequence
/// cut short one U+FFFD, and the character after a broken sequence is kept.
inline std::size_t DecodeUtf8(std::string_view bytes, bool final, std::u16string& out) {
    using namespace utf8_detail;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    out.reserve(out.size() + size);
    std::size_t at = 0;
    while (at < size) {
        if (p[at] < 0x80) {
            out.push_back(char16_t(p[at++]));
            continue;
        }
        const Sequence sequence = ReadSequence(p + at, size - at);
        if (sequence.kind == Sequence::kCut && !final)
            break;
        AppendUtf16(out, sequence.kind == Sequence::kValid ? SequenceValue(p + at, sequence.length)
                                                           : kReplacementCharacter);
        at += sequence.length;
    }
    return at;
}

/// UTF-8 to UTF-16 (same rules as DecodeUtf8, the text being whole).
inline std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    DecodeUtf8(utf8, true, out);
    return out;
}

/// True when `bytes` are valid UTF-8. With `final` false a sequence cut off at the end counts
/// as valid (the rest of it is in the next block).
inline bool IsValidUtf8(std::string_view bytes, bool final) {
    using namespace utf8_detail;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size();) {
        if (p[at] < 0x80) {
            ++at;
            continue;
        }
        const Sequence sequence = ReadSequence(p + at, bytes.size() - at);
        if (sequence.kind == Sequence::kMalformed || (sequence.kind == Sequence::kCut && final))
            return false;
        at += sequence.length;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Code pages
// ---------------------------------------------------------------------------------------------

/// What sets a code page apart from the plain ones, which convert character by character and
/// tell when a character had no form in them.
struct CodePageCapabilities {
    /// Its bytes mean something only after the shift sequences before them, so a text in it
    /// cannot be converted block by block.
    bool stateful = false;
    /// A conversion into it can report a character it has no form for (and takes the system's
    /// conversion options, such as refusing best-fit characters).
    bool reportsLoss = true;
};

/// The capabilities of `codePage`, by the system's code-page numbers.
constexpr CodePageCapabilities CapabilitiesOf(unsigned codePage) {
    struct Row {
        unsigned first;
        unsigned last;
        CodePageCapabilities capabilities;
    };
    // The code pages that are not plain; every other one is.
    constexpr Row kRows[] = {
        {42, 42, {false, false}},       // Symbol
        {50220, 50229, {true, false}},  // ISO-2022 (Japanese, Korean, Chinese)
        {52936, 52936, {true, false}},  // HZ-GB2312
        {54936, 54936, {false, false}}, // GB18030
        {57002, 57011, {true, false}},  // ISCII
        {65000, 65000, {true, false}},  // UTF-7
        {65001, 65001, {false, false}}, // UTF-8 (the system takes no options for it)
    };
    for (const Row& row : kRows) {
        if (codePage >= row.first && codePage <= row.last)
            return row.capabilities;
    }
    return {};
}

} // namespace platform
