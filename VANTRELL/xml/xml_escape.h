// Text escaping and character references of the XML engine: the pure text transformations
// applied when values are written into a document and when text is read back out of it.
//
// None of these functions fails: a malformed reference is copied literally, one "&" at a time,
// and the walk goes on. They take no document state except the flags word passed to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xml/xml_vectors.h"

namespace xml {

// ---------------------------------------------------------------------------------------------
// Flags
// ---------------------------------------------------------------------------------------------

/// EscapeText: attribute mode (also escapes double and single quotes).
inline constexpr unsigned kEscapeAttribute = 0x0100;
/// EscapeText: an "&" that starts a well-formed reference ("&name;", "&#..;") is kept as it is.
inline constexpr unsigned kEscapeKeepReferences = 0x0008;

/// UnescapeText: drop leading and trailing white space (the document flag of the same value).
inline constexpr unsigned kUnescapeTrimWhiteSpace = 0x0100;
/// UnescapeText: trim, and collapse every inner run of white space to one space.
inline constexpr unsigned kUnescapeCollapseWhiteSpace = 0x0200;

/// UnescapeText: a count meaning "up to the terminating NUL".
inline constexpr std::size_t kUntilNul = static_cast<std::size_t>(-1);

// ---------------------------------------------------------------------------------------------
// Escaping
// ---------------------------------------------------------------------------------------------

/// Returns `value` escaped for element text ("<" "&" ">"), or with kEscapeAttribute for an
/// attribute value (also '"' and "'"). kEscapeKeepReferences keeps existing references.
std::u16string EscapeText(std::u16string_view value, unsigned flags = 0);

/// As EscapeText, appending to `out` (reserves value length + 10 % + 7 once).
void EscapeTextTo(std::u16string& out, std::u16string_view value, unsigned flags = 0);

namespace detail {

/// The characters that escaping replaces, all below 64, as bits: "<", "&", ">", and for
/// attributes also '"' and "'".
inline constexpr std::uint64_t kEscapedInText =
    (std::uint64_t{1} << u'<') | (std::uint64_t{1} << u'&') | (std::uint64_t{1} << u'>');
inline constexpr std::uint64_t kEscapedInAttribute =
    kEscapedInText | (std::uint64_t{1} << u'"') | (std::uint64_t{1} << u'\'');

/// The characters that escaping in the mode of `flags` replaces, as bits.
constexpr std::uint64_t EscapedSet(unsigned flags) {
    return (flags & kEscapeAttribute) ? kEscapedInAttribute : kEscapedInText;
}

/// Whether `c` is one of the characters below 64 of the bit set `set`.
constexpr bool InSet(char16_t c, std::uint64_t set) {
    return c < 64 && ((set >> c) & 1) != 0;
}

/// FirstEscaped for values of sixteen characters or more, several characters a step.
std::size_t FirstEscapedInLong(std::u16string_view value, unsigned flags);

} // namespace detail

/// The offset of the first character of `value` that EscapeText replaces in the mode of
/// `flags` (an "&" counts even with kEscapeKeepReferences), or the size of `value`.
inline std::size_t FirstEscaped(std::u16string_view value, unsigned flags) {
    if (value.size() >= 16)
        return detail::FirstEscapedInLong(value, flags);
    const std::uint64_t escaped = detail::EscapedSet(flags);
    std::size_t i = 0;
    while (i < value.size() && !detail::InSet(value[i], escaped))
        ++i;
    return i;
}

/// The length of the NUL-terminated `value` when EscapeText in the mode of `flags` leaves it as
/// it stands, else npos: one pass that finds the NUL and the characters to escape alike.
inline std::size_t UnescapedLength(const char16_t* value, unsigned flags = 0) {
    const std::size_t length = vec::PlainLength(value, (flags & kEscapeAttribute) != 0);
    return value[length] == 0 ? length : std::u16string_view::npos;
}

/// Returns `value` as one or more adjacent CDATA sections that read back as `value`
/// (each "]]>" inside it is split across two sections).
std::u16string WrapCdata(std::u16string_view value);

/// As WrapCdata, appending to `out`.
void WrapCdataTo(std::u16string& out, std::u16string_view value);

// ---------------------------------------------------------------------------------------------
// Unescaping
// ---------------------------------------------------------------------------------------------

/// Returns `count` characters of `text` (kUntilNul: up to its NUL) with numeric ("&#65;",
/// "&#x41;") and named HTML 4.01 references (plus "&apos;") resolved, in one pass.
/// `flags` are the document flags: kUnescapeTrimWhiteSpace / kUnescapeCollapseWhiteSpace apply
/// (white space = tab, line feed, carriage return, space); other bits are ignored.
///
/// A reference is copied literally (its "&" only, the walk resuming right after it) when it is
/// not ended by ";" within 10 characters, holds a character of 128 or above, names no entry,
/// or yields a code point that is not a Unicode scalar value: 0, negative, above 0x10FFFF, or
/// a surrogate (0xD800-0xDFFF). A null `text` yields "".
std::u16string UnescapeText(const char16_t* text, std::size_t count = kUntilNul,
                            unsigned flags = 0);

/// As UnescapeText, appending to `out`; the white-space rules apply to this call's input only
/// (what `out` already holds is left as it is).
void UnescapeTextTo(std::u16string& out, const char16_t* text, std::size_t count,
                    unsigned flags = 0);

/// Code point of the named reference `name` (without "&" and ";", as written), or 0 when the
/// table has no such name. Names compare without regard to ASCII case; of the names that
/// HTML 4.01 distinguishes by case, a name written all in small letters gives the small form
/// ("eacute" 233) and one with any capital gives the capital form ("Eacute", "EACUTE" 201).
std::uint32_t LookupEntity(std::u16string_view name);

} // namespace xml
