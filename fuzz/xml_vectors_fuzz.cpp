// Fuzz target: the engine's vector operations against their scalar twin (xml/xml_vectors.h).
// Every window of the input text is loaded by both, and every mask the scans use must come out
// the same, as must the measured length of a zero-terminated text, the window at its start, and
// copies with and without stores past the cache.
//
// Input: the text (fuzz_text.h); its first units also choose the characters compared against.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_text.h"
#include "xml/xml_vectors.h"

namespace {

namespace scalar = xml::vectors::scalar;
namespace vector = xml::vec;

void Fail(const char* what, std::size_t at) {
    std::fprintf(stderr, "xml_vectors_fuzz: %s differs at unit %zu\n", what, at);
    std::abort();
}

// The characters the scans look for, and a few that the input picks.
std::u16string Needles(const std::u16string& text) {
    std::u16string needles = u"<>/=\"'& \t\r\n?!-]\0";
    needles += char16_t(0xFF);
    needles += char16_t(0x100);
    for (std::size_t i = 0; i < text.size() && i < 4; ++i) {
        needles += text[i];
    }
    return needles;
}

void CompareWindows(const char16_t* p, const std::u16string& needles, std::size_t at) {
    const scalar::Units8 s8 = scalar::Units8::Load(p);
    const vector::Units8 v8 = vector::Units8::Load(p);
    const scalar::Bytes16 s16 = scalar::Bytes16::Load(p);
    const vector::Bytes16 v16 = vector::Bytes16::Load(p);
    for (char16_t c : needles) {
        if (s8.Equal(c) != v8.Equal(c)) {
            Fail("Units8::Equal", at);
        }
        const auto signedValue = static_cast<int16_t>(c);
        if (s8.BelowSigned(signedValue) != v8.BelowSigned(signedValue) ||
            s8.AboveSigned(signedValue) != v8.AboveSigned(signedValue)) {
            Fail("Units8 signed compare", at);
        }
        const auto byte = static_cast<char>(c);
        if (s16.Equal(byte) != v16.Equal(byte) || s16.AtMost(byte) != v16.AtMost(byte)) {
            Fail("Bytes16", at);
        }
    }
    // Compares combined before their bits are taken, as the scans combine them.
    for (std::size_t i = 0; i + 1 < needles.size(); ++i) {
        const char16_t a = needles[i], b = needles[i + 1];
        const auto signedA = static_cast<int16_t>(a), signedB = static_cast<int16_t>(b);
        if ((s8.Is(a) | s8.Is(b)).Bits() != (v8.Is(a) | v8.Is(b)).Bits() ||
            (s8.IsAboveSigned(signedA) & s8.IsBelowSigned(signedB)).Bits() !=
                (v8.IsAboveSigned(signedA) & v8.IsBelowSigned(signedB)).Bits()) {
            Fail("Units8 masks", at);
        }
        const auto byteA = static_cast<char>(a), byteB = static_cast<char>(b);
        if ((s16.Is(byteA) | s16.IsAtMost(byteB)).Bits() !=
            (v16.Is(byteA) | v16.IsAtMost(byteB)).Bits()) {
            Fail("Bytes16 masks", at);
        }
        // A span of bytes, its ends in order.
        const char low = std::uint8_t(byteA) <= std::uint8_t(byteB) ? byteA : byteB;
        const char high = low == byteA ? byteB : byteA;
        if (s16.Between(low, high) != v16.Between(low, high) ||
            (s16.IsBetween(low, high) | s16.Is(byteA)).Bits() !=
                (v16.IsBetween(low, high) | v16.Is(byteA)).Bits()) {
            Fail("Bytes16::Between", at);
        }
    }
    // Two windows at once, as the end tag's name is compared with the element's.
    const scalar::Units8 s8next = scalar::Units8::Load(p + 8);
    const vector::Units8 v8next = vector::Units8::Load(p + 8);
    if (s8.Equal(s8next) != v8.Equal(v8next)) {
        Fail("Units8::Equal of two windows", at);
    }
    // Two windows of bytes a unit apart, as a path is compared with a start tag.
    if (s16.Equal(scalar::Bytes16::Load(p + 1)) != v16.Equal(vector::Bytes16::Load(p + 1))) {
        Fail("Bytes16::Equal of two windows", at);
    }
}

// The start of a zero-terminated text, loaded by both: the same bytes through the first byte 0
// (the NUL, or a unit from 0x8000 on before it), after which the units mean nothing.
void CompareTextStarts(const char16_t* text, const std::u16string& needles, std::size_t at) {
    scalar::Bytes16 s16;
    vector::Bytes16 v16;
    const bool loaded = scalar::LoadTextStart(text, s16);
    if (loaded != vector::LoadTextStart(text, v16)) {
        Fail("LoadTextStart", at);
    }
    if (!loaded) {
        return;
    }
    const std::uint32_t zeros = s16.Equal(0);
    const std::uint32_t through = zeros ^ (zeros - 1);
    if ((v16.Equal(0) & through) != (zeros & through)) {
        Fail("LoadTextStart's NUL", at);
    }
    for (char16_t c : needles) {
        const auto byte = static_cast<char>(c);
        if (((s16.Equal(byte) ^ v16.Equal(byte)) & through) != 0 ||
            ((s16.AtMost(byte) ^ v16.AtMost(byte)) & through) != 0) {
            Fail("LoadTextStart's units", at);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text = fuzz::BytesToText(data, size);
    const std::u16string needles = Needles(text);
    // Every window of sixteen units and the one a unit after it, the last ones padded.
    const std::size_t windows = text.size();
    text.append(17, u'x');
    for (std::size_t at = 0; at < windows; ++at) {
        CompareWindows(text.data() + at, needles, at);
    }

    // A zero-terminated text at every alignment the input reaches.
    std::u16string terminated(text.begin(), text.begin() + std::ptrdiff_t(windows));
    for (std::size_t from = 0; from < terminated.size() && from < 8; ++from) {
        const char16_t* start = terminated.c_str() + from;
        if (scalar::TextLength(start) != vector::TextLength(start)) {
            Fail("TextLength", from);
        }
        for (const bool attribute : {false, true}) {
            if (scalar::PlainLength(start, attribute) != vector::PlainLength(start, attribute)) {
                Fail("PlainLength", from);
            }
        }
        CompareTextStarts(start, needles, from);
    }

    std::u16string copied(windows + 64, u'\0');
    std::u16string streamed(windows + 64, u'\0');
    for (std::size_t to = 0; to < 8 && to < copied.size(); to += 3) {
        scalar::CopyUnits(copied.data() + to, text.data(), windows, false);
        vector::CopyUnits(streamed.data() + to, text.data(), windows, true);
        vector::StreamFence();
        if (copied != streamed) {
            Fail("CopyUnits", to);
        }
    }
    return 0;
}
