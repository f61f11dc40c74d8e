// The vector operations of the XML engine, in one place: SSE2 where the compiler targets it, and a
// scalar twin with the same results, built by the scalar preset (VANTRELL_XML_SCALAR) and
// checked against the vectors by a fuzz target.
//
// The scans are written once against these operations (namespace xml::vec, the backend of the
// build); a backend is a small set of types:
// - Units8: eight UTF-16 units as they are; masks have two bits a unit (bits 2i and 2i + 1 for
//   unit i), as SSE2's byte masks of 16-bit compares have them.
// - Bytes16: sixteen units packed to bytes with unsigned saturation (units from 0x8000 on
//   become 0, those from 256 to 0x7FFF become 255); masks have one bit a unit. A search for an
//   ASCII character other than NUL finds no unit above 127 there.
// and the copies and the measure of a text that go past the cache or read whole blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xml::vectors {

// ---------------------------------------------------------------------------------------------
// Scalar: the twin of every backend, always built
// ---------------------------------------------------------------------------------------------

namespace scalar {

/// The result of a compare, to be combined with others before its bits are taken: one bit a
/// unit (Bytes16) or two (Units8), as Bits() gives them.
struct Mask {
    uint32_t bits;
    Mask operator|(Mask other) const { return {bits | other.bits}; }
    Mask operator&(Mask other) const { return {bits & other.bits}; }
    uint32_t Bits() const { return bits; }
};

struct Units8 {
    char16_t units[8];

    static Units8 Load(const char16_t* p) {
        Units8 v;
        std::memcpy(v.units, p, sizeof v.units);
        return v;
    }
    /// Two mask bits for each unit where `test(unit)` holds.
    template <class Test> uint32_t Where(Test test) const {
        uint32_t mask = 0;
        for (int i = 0; i < 8; ++i)
            if (test(units[i]))
                mask |= 3u << (2 * i);
        return mask;
    }
    uint32_t Equal(char16_t c) const {
        return Where([c](char16_t u) { return u == c; });
    }
    Mask Is(char16_t c) const { return {Equal(c)}; }
    uint32_t Equal(const Units8& other) const {
        uint32_t mask = 0;
        for (int i = 0; i < 8; ++i)
            if (units[i] == other.units[i])
                mask |= 3u << (2 * i);
        return mask;
    }
    /// Units that, read as signed 16-bit numbers, are below `c`.
    uint32_t BelowSigned(int16_t c) const {
        return Where([c](char16_t u) { return static_cast<int16_t>(u) < c; });
    }
    /// Units that, read as signed 16-bit numbers, are above `c`.
    uint32_t AboveSigned(int16_t c) const {
        return Where([c](char16_t u) { return static_cast<int16_t>(u) > c; });
    }
    Mask IsBelowSigned(int16_t c) const { return {BelowSigned(c)}; }
    Mask IsAboveSigned(int16_t c) const { return {AboveSigned(c)}; }
};

struct Bytes16 {
    uint8_t bytes[16];

    static uint8_t Saturated(char16_t unit) {
        const auto value = static_cast<int16_t>(unit);
        return value < 0 ? 0 : value > 255 ? 255 : static_cast<uint8_t>(value);
    }
    static Bytes16 Load(const char16_t* p) {
        Bytes16 v;
        for (int i = 0; i < 16; ++i)
            v.bytes[i] = Saturated(p[i]);
        return v;
    }
    uint32_t Equal(char c) const {
        uint32_t mask = 0;
        for (int i = 0; i < 16; ++i)
            if (bytes[i] == static_cast<uint8_t>(c))
                mask |= 1u << i;
        return mask;
    }
    /// Bytes equal to those of `other` in the same place.
    uint32_t Equal(const Bytes16& other) const {
        uint32_t mask = 0;
        for (int i = 0; i < 16; ++i)
            if (bytes[i] == other.bytes[i])
                mask |= 1u << i;
        return mask;
    }
    /// Bytes at or below `c`.
    uint32_t AtMost(char c) const {
        uint32_t mask = 0;
        for (int i = 0; i < 16; ++i)
            if (bytes[i] <= static_cast<uint8_t>(c))
                mask |= 1u << i;
        return mask;
    }
    /// Bytes from `low` through `high` (not below `low`, as unsigned bytes).
    uint32_t Between(char low, char high) const {
        uint32_t mask = 0;
        for (int i = 0; i < 16; ++i)
            if (bytes[i] >= static_cast<uint8_t>(low) && bytes[i] <= static_cast<uint8_t>(high))
                mask |= 1u << i;
        return mask;
    }
    Mask Is(char c) const { return {Equal(c)}; }
    Mask IsAtMost(char c) const { return {AtMost(c)}; }
    Mask IsBetween(char low, char high) const { return {Between(low, high)}; }
};

/// Length of the zero-terminated `text`.
inline size_t TextLength(const char16_t* text) {
    return std::char_traits<char16_t>::length(text);
}
/// Whether `unit` is one that PlainLength stops at.
inline bool StopsPlainText(char16_t unit, bool attribute) {
    return unit == 0 || unit == '<' || unit == '&' || unit == '>' ||
           (attribute && (unit == '"' || unit == '\''));
}
/// The units of the zero-terminated `text` before its first NUL, "<", "&" or ">" (with
/// `attribute`, also '"' or "'"): the part that escaping leaves as it stands.
inline size_t PlainLength(const char16_t* text, bool attribute) {
    const char16_t* p = text;
    while (!StopsPlainText(*p, attribute))
        ++p;
    return static_cast<size_t>(p - text);
}

/// Whether the `bytes` bytes at `p` lie in the 4096-byte page of its first byte: a page is
/// mapped whole, so where `p` can be read, they all can.
inline bool WithinPage(const void* p, size_t bytes) {
    return (reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - bytes;
}

/// The first sixteen units of the zero-terminated `text` as Bytes16::Load packs them, when they
/// lie in the page of its first unit (false otherwise: the caller reads the text unit by unit).
/// The units after its NUL mean nothing (here they read as NUL); as the NUL packs to 0, a search
/// that also stops at the bytes 0 never reaches them.
inline bool LoadTextStart(const char16_t* text, Bytes16& units) {
    if (!WithinPage(text, 32))
        return false;
    units = {};
    for (int i = 0; i < 16 && text[i] != 0; ++i)
        units.bytes[i] = Bytes16::Saturated(text[i]);
    return true;
}

/// Copies `count` units; `stream` asks for stores past the cache, which only vectors make.
inline void CopyUnits(char16_t* to, const char16_t* from, size_t count, bool /*stream*/) {
    std::memcpy(to, from, count * sizeof(char16_t));
}

/// Orders the stores of CopyUnits before later ones.
inline void StreamFence() {}

} // namespace scalar

// ---------------------------------------------------------------------------------------------
// SSE2
// ---------------------------------------------------------------------------------------------

#if defined(__SSE2__)
namespace sse2 {

/// A compare's result as a vector: combined with others, then turned into bits once.
struct Mask {
    __m128i v;
    Mask operator|(Mask other) const { return {_mm_or_si128(v, other.v)}; }
    Mask operator&(Mask other) const { return {_mm_and_si128(v, other.v)}; }
    uint32_t Bits() const { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
};

struct Units8 {
    __m128i v;

    static Units8 Load(const char16_t* p) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }
    static uint32_t Mask(__m128i hits) { return static_cast<uint32_t>(_mm_movemask_epi8(hits)); }
    uint32_t Equal(char16_t c) const {
        return Mask(_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(c))));
    }
    uint32_t Equal(const Units8& other) const { return Mask(_mm_cmpeq_epi16(v, other.v)); }
    uint32_t BelowSigned(int16_t c) const { return Mask(_mm_cmplt_epi16(v, _mm_set1_epi16(c))); }
    uint32_t AboveSigned(int16_t c) const { return Mask(_mm_cmpgt_epi16(v, _mm_set1_epi16(c))); }
    sse2::Mask Is(char16_t c) const {
        return {_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(c)))};
    }
    sse2::Mask IsBelowSigned(int16_t c) const { return {_mm_cmplt_epi16(v, _mm_set1_epi16(c))}; }
    sse2::Mask IsAboveSigned(int16_t c) const { return {_mm_cmpgt_epi16(v, _mm_set1_epi16(c))}; }
};

struct Bytes16 {
    __m128i v;

    static Bytes16 Load(const char16_t* p) {
        const auto* at = reinterpret_cast<const __m128i*>(p);
        return {_mm_packus_epi16(_mm_loadu_si128(at), _mm_loadu_si128(at + 1))};
    }
    uint32_t Equal(char c) const {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
    }
    uint32_t Equal(const Bytes16& other) const {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, other.v)));
    }
    uint32_t AtMost(char c) const { return IsAtMost(c).Bits(); }
    Mask Is(char c) const { return {_mm_cmpeq_epi8(v, _mm_set1_epi8(c))}; }
    Mask IsAtMost(char c) const {
        // Unsigned: the minimum with `c` is the byte itself where the byte is at most `c`.
        return {_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(c)), v)};
    }
    uint32_t Between(char low, char high) const { return IsBetween(low, high).Bits(); }
    Mask IsBetween(char low, char high) const {
        // Less `low`, the bytes below it wrap around above the span: one unsigned compare.
        const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(low));
        return {_mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(high - low))),
                               offset)};
    }
};

/// Length of the zero-terminated `text`, eight units a step. The loads are aligned 16-byte
/// blocks: one never reaches into a page that the text does not touch, but the first and last
/// ones read bytes around the text in their blocks (their values are masked off or never looked
/// at), which the address and thread sanitizers would report as accesses to other objects.
__attribute__((no_sanitize("address", "thread"))) inline size_t TextLength(const char16_t* text) {
    const auto address = reinterpret_cast<uintptr_t>(text);
    if (address % sizeof(char16_t) != 0)
        return std::char_traits<char16_t>::length(text);
    const auto* block = reinterpret_cast<const __m128i*>(address & ~uintptr_t{15});
    const __m128i zero = _mm_setzero_si128();
    // The units of the first block in front of the text do not count.
    auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(*block, zero))) &
                 (~0u << (address & 15));
    while (found == 0)
        found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(*++block, zero)));
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + __builtin_ctz(found);
    return (end - address) / sizeof(char16_t);
}

/// PlainLength of the scalar twin, eight units a step, in aligned blocks as TextLength reads
/// them (and so hidden from the sanitizers as it is).
__attribute__((no_sanitize("address", "thread"))) inline size_t PlainLength(const char16_t* text,
                                                                            bool attribute) {
    const auto address = reinterpret_cast<uintptr_t>(text);
    if (address % sizeof(char16_t) != 0)
        return scalar::PlainLength(text, attribute);
    const auto* block = reinterpret_cast<const __m128i*>(address & ~uintptr_t{15});
    // In text mode the quotes' compares look for NUL once more instead.
    const __m128i quote = _mm_set1_epi16(attribute ? '"' : 0);
    const __m128i apostrophe = _mm_set1_epi16(attribute ? '\'' : 0);
    const auto stops = [&](__m128i v) {
        const __m128i found = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(v, _mm_setzero_si128()),
                         _mm_cmpeq_epi16(v, _mm_set1_epi16('<'))),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('&')),
                                      _mm_cmpeq_epi16(v, _mm_set1_epi16('>'))),
                         _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, apostrophe))));
        return static_cast<unsigned>(_mm_movemask_epi8(found));
    };
    // The units of the first block in front of the text do not count.
    auto found = stops(*block) & (~0u << (address & 15));
    while (found == 0)
        found = stops(*++block);
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + __builtin_ctz(found);
    return (end - address) / sizeof(char16_t);
}
using scalar::WithinPage;

/// LoadTextStart of the scalar twin, two loads and one pack: the sixteen units are read in the
/// page where the text starts, also past its NUL, which the address and thread sanitizers would
/// report as accesses to other objects.
__attribute__((no_sanitize("address", "thread"))) inline bool LoadTextStart(const char16_t* text,
                                                                            Bytes16& units) {
    if (!WithinPage(text, 32))
        return false;
    const auto* at = reinterpret_cast<const __m128i*>(text);
    units = {_mm_packus_epi16(_mm_loadu_si128(at), _mm_loadu_si128(at + 1))};
    return true;
}

/// Copies `kBytes` (a multiple of 16) from `from` to `to`, 16-byte aligned, past the cache.
template <size_t kBytes>
[[gnu::always_inline]] inline void StreamBytes(char16_t* to, const char16_t* from) {
    const auto* source = reinterpret_cast<const __m128i*>(from);
    auto* target = reinterpret_cast<__m128i*>(to);
    __m128i v[kBytes / 16];
    for (size_t i = 0; i < kBytes / 16; ++i)
        v[i] = _mm_loadu_si128(source + i);
    for (size_t i = 0; i < kBytes / 16; ++i)
        _mm_stream_si128(target + i, v[i]);
}

/// Copies `count` units; with `stream`, past the cache where the stores allow it (for large
/// texts that nothing reads soon); then StreamFence orders those stores before later ones.
inline void CopyUnits(char16_t* to, const char16_t* from, size_t count, bool stream) {
    if (stream) {
        // Up to the first 16-byte boundary of the target as usual, then 128 bytes a step.
        const size_t head = (16 - reinterpret_cast<uintptr_t>(to) % 16) % 16 / sizeof(char16_t);
        if (count >= head + 32) {
            std::memcpy(to, from, head * sizeof(char16_t));
            to += head, from += head, count -= head;
            for (; count >= 64; to += 64, from += 64, count -= 64)
                StreamBytes<128>(to, from);
            if (count >= 32) {
                StreamBytes<64>(to, from);
                to += 32, from += 32, count -= 32;
            }
        }
    }
    std::memcpy(to, from, count * sizeof(char16_t));
}

inline void StreamFence() {
    _mm_sfence();
}

} // namespace sse2
#endif

} // namespace xml::vectors

namespace xml {

/// The backend of this build.
#if defined(__SSE2__) && !defined(VANTRELL_XML_SCALAR)
namespace vec = vectors::sse2;
#else
namespace vec = vectors::scalar;
#endif

} // namespace xml
