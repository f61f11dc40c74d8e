// CXmlDocument: the cursor, paths, saved positions and the attribute and text getters.
#include "xml/xml_document.h"

#include "xml/xml_chars.h"
#include "xml/xml_escape.h"
#include "xml/xml_index.h"
#include "xml/xml_internal.h"
#include "xml/xml_scanner.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

using xml::CElementIndex;
using xml::CSavedPositions;
using xml::ElementRecord;

// ---------------------------------------------------------------------------------------------
// Names and positions
// ---------------------------------------------------------------------------------------------

namespace {

/// The characters of a start tag between the element's name, as the parser reads it (to white
/// space, "/" or ">"), and the tag's closing ">": where the attributes are.
struct AttributeArea {
    const char16_t* first;
    const char16_t* end;
};

AttributeArea AttributeAreaOf(const xml::TagInPlace& t) {
    // Element names are short: read character by character.
    return {xml::SkipUntil(t.tag + 1, t.End(), xml::kCharScanNameEnd), t.End() - 1};
}

/// Whether the `length` characters at `a` and `b` are the same without regard to ASCII case.
bool SameIgnoringCase(const char16_t* a, const char16_t* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char16_t>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char16_t>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

/// Whether the `length` characters at `a` and `b` are the same name, letters compared without
/// regard to ASCII case when `ignoreCase`.
inline bool SameName(const char16_t* a, const char16_t* b, size_t length, bool ignoreCase) {
    return ignoreCase ? SameIgnoringCase(a, b, length) : xml::SameCharacters(a, b, length);
}

} // namespace

std::u16string_view CXmlDocument::GetElementName(int pos) const {
    if (!IsLivePosition(pos))
        return {};
    const xml::TagInPlace t = TagOf(m_elementIndex[pos]);
    // The tag's ">" ends the name at the latest.
    const char16_t* last = xml::FindNameEnd(t.tag + 1, t.textEnd, xml::kCharCompareNameEnd);
    return {t.tag + 1, static_cast<size_t>(last - (t.tag + 1))};
}

size_t CXmlDocument::ScannerNameLength(int pos) const {
    const xml::TagInPlace t = TagOf(m_elementIndex[pos]);
    return static_cast<size_t>(AttributeAreaOf(t).first - (t.tag + 1));
}

bool CXmlDocument::NamesEqual(std::u16string_view a, std::u16string_view b) const {
    return a.size() == b.size() &&
           SameName(a.data(), b.data(), a.size(), (m_nDocFlags & kDocIgnoreCase) != 0);
}

// ---------------------------------------------------------------------------------------------
// Cursor
// ---------------------------------------------------------------------------------------------

void CXmlDocument::ResetPosition() {
    m_iPosParent = m_iPos = m_iPosChild = 0;
    m_nNodeType = kNodeNone;
    m_nNodeOffset = m_nNodeLength = 0;
}

void CXmlDocument::ResetChildPosition() {
    m_iPosChild = 0;
    m_nNodeOffset = m_nNodeLength = 0;
    m_nNodeType = m_iPos ? kNodeElement : kNodeNone;
}

bool CXmlDocument::EnterElement() {
    if (m_nDocFlags & (kDocFileRead | kDocFileWrite))
        return FileModeEnterElement();
    if (m_iPos == 0 || m_nNodeType != kNodeElement)
        return false;
    m_iPosParent = m_iPos;
    m_iPos = m_iPosChild;
    m_iPosChild = 0;
    m_nNodeType = m_iPos ? kNodeElement : kNodeNone;
    m_nNodeOffset = m_nNodeLength = 0;
    return true;
}

bool CXmlDocument::LeaveElement() {
    if (m_nDocFlags & (kDocFileRead | kDocFileWrite))
        return FileModeLeaveElement();
    if (m_iPosParent == 0)
        return false;
    m_iPosChild = m_iPos;
    m_iPos = m_iPosParent;
    m_iPosParent = m_elementIndex[m_iPos].parent;
    m_nNodeType = kNodeElement;
    m_nNodeOffset = m_nNodeLength = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------------

namespace xml {

/// One step of a path: a name ("*" for any) with at most one predicate.
struct PathSegment {
    enum class Predicate { None, Index, HasAttribute, AttributeEquals, HasChild };
    std::u16string_view name;
    Predicate predicate = Predicate::None;
    int index = 0;
    std::u16string_view argument; ///< Attribute or child name.
    std::u16string_view value;    ///< AttributeEquals: the wanted value.
};

/// What a search by an attribute's value looks for: the element's name ("*" for any), the
/// attribute's name and the value it reads as.
struct AttributeKey {
    std::u16string_view name;
    std::u16string_view attribute;
    std::u16string_view value;
};

} // namespace xml

namespace {

using xml::PathSegment;

std::u16string_view TakeName(std::u16string_view path, size_t& i) {
    const size_t first = i;
    while (i < path.size() && !xml::Is(path[i], xml::kCharPathNameEnd))
        ++i;
    return path.substr(first, i - first);
}

/// Reads one segment at `i`; false when it is malformed. `i` then stands at "/" or the end.
bool ParseSegment(std::u16string_view path, size_t& i, PathSegment& segment) {
    segment = PathSegment{};
    segment.name = TakeName(path, i);
    if (segment.name.empty())
        return false;
    if (i < path.size() && path[i] == '[') {
        ++i;
        if (i < path.size() && path[i] >= '1' && path[i] <= '9') {
            int n = 0;
            while (i < path.size() && path[i] >= '0' && path[i] <= '9') {
                if (n > 100000000)
                    return false;
                n = n * 10 + (path[i++] - '0');
            }
            segment.predicate = PathSegment::Predicate::Index;
            segment.index = n;
        } else if (i < path.size() && path[i] == '@') {
            ++i;
            segment.argument = TakeName(path, i);
            if (segment.argument.empty())
                return false;
            segment.predicate = PathSegment::Predicate::HasAttribute;
            if (i < path.size() && path[i] == '=') {
                ++i;
                segment.predicate = PathSegment::Predicate::AttributeEquals;
                if (i < path.size() && (path[i] == '"' || path[i] == '\'')) {
                    const size_t close = path.find(path[i], i + 1);
                    if (close == std::u16string_view::npos)
                        return false;
                    segment.value = path.substr(i + 1, close - i - 1);
                    i = close + 1;
                } else {
                    const size_t close = path.find(u']', i);
                    if (close == std::u16string_view::npos)
                        return false;
                    segment.value = path.substr(i, close - i);
                    i = close;
                }
            }
        } else {
            segment.argument = TakeName(path, i);
            if (segment.argument.empty())
                return false;
            segment.predicate = PathSegment::Predicate::HasChild;
        }
        if (i >= path.size() || path[i] != ']')
            return false;
        ++i;
    }
    return i == path.size() || path[i] == '/';
}

/// The name a path starts with, up to the path's end or the first character that ends a
/// segment's name: the whole path when it is a plain name, the common case searched without
/// parsing.
struct PlainName {
    const char16_t* text;
    size_t length;
    /// False when the name holds a character that ends an element's name as it is compared:
    /// then no element has it.
    bool matchable;

    /// Whether the name is the whole path, to be searched as it stands: not "*", nor a path
    /// that starts with "@".
    bool IsWholePath() const {
        return text[length] == 0 && text[0] != '@' && !(length == 1 && text[0] == '*');
    }
};

/// Reads the name that non-empty `path` starts with.
PlainName ReadLeadingName(const char16_t* path) {
    bool matchable = true;
    const char16_t* p = path;
    for (; *p != 0; ++p) {
        // Every character of either class is below 0x60, which most characters of names are not.
        if (*p < 0x60 && xml::Is(*p, xml::kCharPathNameEnd | xml::kCharCompareNameEnd)) {
            if (xml::Is(*p, xml::kCharPathNameEnd))
                break;
            matchable = false;
        }
    }
    return {path, static_cast<size_t>(p - path), matchable};
}

/// Reads a path whose leading name is `name` as the common search by a key, one segment
/// name[@attribute='value'] (or with double quotes), as the general search reads it; false for
/// any other path.
bool ReadAttributeKey(const PlainName& name, xml::AttributeKey& key) {
    const char16_t* const nameEnd = name.text + name.length;
    if (name.length == 0 || name.text[0] == '@' || nameEnd[0] != '[' || nameEnd[1] != '@')
        return false;
    const char16_t* const attribute = nameEnd + 2;
    const char16_t* attributeEnd = attribute;
    // Every character that ends a segment's name is below 0x60.
    while (*attributeEnd >= 0x60 ||
           (*attributeEnd != 0 && !xml::Is(*attributeEnd, xml::kCharPathNameEnd)))
        ++attributeEnd;
    const char16_t quote = attributeEnd[0] == '=' ? attributeEnd[1] : 0;
    if (attributeEnd == attribute || (quote != '\'' && quote != '"'))
        return false;
    const char16_t* const value = attributeEnd + 2;
    const char16_t* valueEnd = value;
    while (*valueEnd != quote && *valueEnd != 0)
        ++valueEnd;
    if (valueEnd[0] != quote || valueEnd[1] != ']' || valueEnd[2] != 0)
        return false;
    key = {{name.text, name.length},
           {attribute, static_cast<size_t>(attributeEnd - attribute)},
           {value, static_cast<size_t>(valueEnd - value)}};
    return true;
}

/// How FindAfter searches a path.
enum class PathForm {
    Name, ///< A plain name, the whole path (see PlainName::IsWholePath).
    Key,  ///< One segment name[@attribute='value'] (see ReadAttributeKey).
    Other ///< Any other path.
};

/// A path as FindAfter searches it: its form, its leading name for a Name or a Key, and for a Key
/// where its attribute and value lie. Plain fields, filled by the reader without a first clear.
struct PathReading {
    PathForm form;
    PlainName name;
    const char16_t* attribute;
    size_t attributeLength;
    const char16_t* value;
    size_t valueLength;

    xml::AttributeKey Key() const {
        return {{name.text, name.length}, {attribute, attributeLength}, {value, valueLength}};
    }
};

/// Reads non-empty `path` as FindAfter searches it, character by character.
[[gnu::cold]] PathReading ReadPath(const char16_t* path) {
    PathReading reading;
    reading.name = ReadLeadingName(path);
    reading.form = PathForm::Other;
    xml::AttributeKey key;
    if (reading.name.IsWholePath()) {
        reading.form = PathForm::Name;
    } else if (ReadAttributeKey(reading.name, key)) {
        reading.form = PathForm::Key;
        reading.attribute = key.attribute.data();
        reading.attributeLength = key.attribute.size();
        reading.value = key.value.data();
        reading.valueLength = key.value.size();
    }
    return reading;
}

/// The place of the lowest set bit of `bits`, which is not 0.
inline size_t FirstBit(uint32_t bits) {
    return static_cast<size_t>(__builtin_ctz(bits));
}

/// The lowest set bit of `bits` alone (0 for 0).
constexpr uint32_t LowestBit(uint32_t bits) {
    return bits & (0u - bits);
}

/// A path's first sixteen units as one window (see ReadShortPath), one bit a unit: for a key,
/// where its "[" and "=" and its end lie.
struct PathWindow {
    xml::vec::Bytes16 units;
    uint32_t open;
    uint32_t equals;
    uint32_t end;
};

/// ReadPath for a plain name or a key with plain parts, from one window of the path's first
/// sixteen units (paths are short). The window's stops are the candidates for characters that
/// end a segment's name or a compared name: a plain name runs to the first, the path's end; the
/// stops of such a key are its "[", "=", quotes, "]" and end, and no others, so that the places
/// of its parts are taken from the window at once and only the characters at the stops are
/// checked. False for anything else (another form, a stop within a key's parts, a longer path,
/// a path at a page's end): ReadPath reads that character by character.
inline bool ReadShortPath(const char16_t* path, PathReading& reading, PathWindow& window) {
    xml::vec::Bytes16& units = window.units;
    if (!xml::vec::LoadTextStart(path, units) || path[0] == '@' || path[0] == '*')
        return false;
    // The first byte 0: the path's NUL, or a character from 0x8000 on before it. Nothing after
    // it is looked at.
    const uint32_t zeros = units.Equal(0);
    const uint32_t end = LowestBit(zeros);
    // Every character that ends a segment's name or a compared name, and the other ones at or
    // below "'" (the bytes 0 and "&" among them).
    const uint32_t stops = (units.IsAtMost('\'') | units.Is('/') | units.IsBetween(';', '?') |
                            units.IsBetween('[', ']'))
                               .Bits() &
                           (end | (end - 1));
    const uint32_t open = LowestBit(stops);
    if (zeros == 0)
        return false;
    if (open == end) {
        const size_t length = FirstBit(end);
        if (path[length] != 0)
            return false;
        reading.form = PathForm::Name;
        reading.name = {path, length, true};
        return true;
    }
    const uint32_t equals = LowestBit(stops ^ open);
    const uint32_t close = end >> 2;
    // The name and the attribute not empty, the value perhaps.
    if (stops != (open | equals | equals << 1 | close | end >> 1 | end) || open == 1 ||
        equals <= open << 2 || close <= equals << 1)
        return false;
    const size_t nameEnd = FirstBit(open), attributeEnd = FirstBit(equals);
    const size_t valueEnd = FirstBit(close);
    const char16_t quote = path[attributeEnd + 1];
    if (path[nameEnd] != '[' || path[nameEnd + 1] != '@' || path[attributeEnd] != '=' ||
        (quote != '\'' && quote != '"') || path[valueEnd] != quote || path[valueEnd + 1] != ']' ||
        path[valueEnd + 2] != 0)
        return false;
    reading.form = PathForm::Key;
    reading.name = {path, nameEnd, true};
    reading.attribute = path + nameEnd + 2;
    reading.attributeLength = attributeEnd - nameEnd - 2;
    reading.value = path + attributeEnd + 2;
    reading.valueLength = valueEnd - attributeEnd - 2;
    window.open = open;
    window.equals = equals;
    window.end = end;
    return true;
}

/// Whether the start tag at `tag` of `length` characters, readable for sixteen after its "<", is
/// a usual tag that the key read into `window` from `path` finds (ReadUsualTag's Yes): the path
/// itself is compared with the tag, its window with the tag's name and the window a unit after
/// it with the rest, which lies a unit further in the path (its "[@" where the tag has a space):
/// the attribute's name, "=", the value between quotes, which may be the other ones in the tag.
/// False also where it cannot tell: the caller then reads the tag as the search does.
[[gnu::always_inline]] inline bool KeyFindsTag(const char16_t* path, const PathWindow& window,
                                               const char16_t* tag, size_t length) {
    const size_t nameEnd = FirstBit(window.open), end = FirstBit(window.end);
    if (length < end || tag[nameEnd + 1] != ' ' || tag[length - 1] != '>')
        return false;
    const char16_t quote = tag[FirstBit(window.equals) + 1];
    xml::vec::Bytes16 next;
    if ((quote != '"' && quote != '\'') || tag[end - 2] != quote ||
        !xml::vec::LoadTextStart(path + 1, next))
        return false;
    // Where the path's units are the same as their bytes, bytes that are the same are the same
    // characters: not so for the bytes 255 (and 0, which lie past the path's end).
    const uint32_t inPath = window.end - 1;
    if ((window.units.Equal('\xFF') & inPath) != 0)
        return false;
    const xml::vec::Bytes16 tagUnits = xml::vec::Bytes16::Load(tag + 1);
    const uint32_t name = window.open - 1;
    const uint32_t quotes = window.equals | window.end >> 3;
    const uint32_t rest = ((window.end >> 2) - (window.open << 1)) & ~quotes;
    return (~window.units.Equal(tagUnits) & name) == 0 && (~next.Equal(tagUnits) & rest) == 0;
}

#if !defined(NDEBUG) || defined(VANTRELL_XML_CHECK_SHORTCUTS)
/// Aborts unless ReadPath reads `path` as `reading` tells.
void CheckPathReading(const char16_t* path, const PathReading& reading) {
    const PathReading slow = ReadPath(path);
    const PlainName &name = reading.name, &slowName = slow.name;
    if (slow.form != reading.form ||
        (reading.form != PathForm::Other &&
         (slowName.text != name.text || slowName.length != name.length ||
          slowName.matchable != name.matchable)) ||
        (reading.form == PathForm::Key &&
         (slow.attribute != reading.attribute || slow.attributeLength != reading.attributeLength ||
          slow.value != reading.value || slow.valueLength != reading.valueLength)))
        std::abort();
}
#endif

/// Reads `path` as one segment name[@attribute=value] of any form the general search reads so
/// (a path that starts with neither "/" nor "@" and is one valid segment); false otherwise.
bool ParseAttributeKey(std::u16string_view path, xml::AttributeKey& key) {
    PathSegment segment;
    size_t end = 0;
    if (path[0] == '/' || path[0] == '@' || !ParseSegment(path, end, segment) ||
        end != path.size() || segment.predicate != PathSegment::Predicate::AttributeEquals)
        return false;
    key = {segment.name, segment.argument, segment.value};
    return true;
}

/// Whether the `length` characters at `a` and `b` are the same, for the short names and values of
/// a search by a key, always in line: up to eight characters take one or two overlapping word
/// compares and no loop, more take SameCharacters.
[[gnu::always_inline]] inline bool SameShortCharacters(const char16_t* a, const char16_t* b,
                                                       size_t length) {
    using xml::detail::WordAt;
    if (length > 8)
        return xml::SameCharacters(a, b, length);
    if (length >= 4)
        return WordAt<uint64_t>(a) == WordAt<uint64_t>(b) &&
               WordAt<uint64_t>(a + length - 4) == WordAt<uint64_t>(b + length - 4);
    if (length >= 2)
        return WordAt<uint32_t>(a) == WordAt<uint32_t>(b) &&
               WordAt<uint32_t>(a + length - 2) == WordAt<uint32_t>(b + length - 2);
    return length == 0 || *a == *b;
}

/// SameShortCharacters where `kInLine`, else SameCharacters.
template <bool kInLine>
[[gnu::always_inline]] inline bool SameKeyPart(const char16_t* a, const char16_t* b,
                                               size_t length) {
    if constexpr (kInLine)
        return SameShortCharacters(a, b, length);
    else
        return xml::SameCharacters(a, b, length);
}

/// Whether a search under the document flags `flags` may compare the usual tags as they are
/// written (see ReadUsualTag): names with their case, values without white space handling.
constexpr bool ComparesTagsAsWritten(unsigned flags) {
    return (flags & (CXmlDocument::kDocIgnoreCase | CXmlDocument::kDocTrimWhiteSpace |
                     CXmlDocument::kDocCollapseWhiteSpace)) == 0;
}

/// What a start tag read in place tells of a search by an attribute's value.
enum class TagVerdict { No, Yes, Unsure };

/// Reads the start tag at `tag` of `length` characters in place for `key`, whose name is a plain
/// one (not "*"). The usual tag, "<" name " " attribute "=" quote value quote ..., is Yes with
/// the value as it stands; No is a tag of another name, or one whose first attribute is the one
/// looked for with another value and no reference; Unsure is any other tag, which only the
/// attribute reader can tell.
/// `kInLine`: the names and the value compared in line, for a tag read alone; the walk over many
/// compares them by SameCharacters, which keeps its loop short.
template <bool kInLine = true>
[[gnu::always_inline]] inline TagVerdict ReadUsualTag(const char16_t* tag, size_t length,
                                                      const xml::AttributeKey& key) {
    const size_t n = key.name.size(), a = key.attribute.size(), m = key.value.size();
    // Most other names differ in their first character already.
    if (length < n + 2 || tag[1] != key.name[0])
        return TagVerdict::No;
    const char16_t* const pair = tag + 1 + n;
    if (*pair != ' ') // not the usual tag, or another name
        return xml::Is(*pair, xml::kCharCompareNameEnd) &&
                       SameKeyPart<kInLine>(tag + 1, key.name.data(), n)
                   ? TagVerdict::Unsure
                   : TagVerdict::No;
    if (!SameKeyPart<kInLine>(tag + 1, key.name.data(), n))
        return TagVerdict::No;
    const char16_t* const tagEnd = tag + length - 1; // the ">" of a usual tag
    if (*tagEnd != '>' || tagEnd - pair <= static_cast<ptrdiff_t>(a + 3) || pair[1 + a] != '=' ||
        (pair[2 + a] != '"' && pair[2 + a] != '\'') ||
        !SameKeyPart<kInLine>(pair + 1, key.attribute.data(), a))
        return TagVerdict::Unsure;
    const char16_t quote = pair[2 + a];
    const char16_t* const raw = pair + 3 + a;
    // The same characters read as the value unless a reference or the quote is among them.
    if (tagEnd - raw > static_cast<ptrdiff_t>(m) && raw[m] == quote &&
        SameKeyPart<kInLine>(raw, key.value.data(), m)) {
        for (size_t i = 0; i < m; ++i)
            if (raw[i] == quote || raw[i] == '&')
                return TagVerdict::Unsure;
        return TagVerdict::Yes;
    }
    const char16_t* const stop = xml::FindEither(raw, tagEnd, quote, u'&');
    return stop != tagEnd && *stop == quote ? TagVerdict::No : TagVerdict::Unsure;
}

/// Whether none of the four characters in `word` is below 0x60: a lane below it borrows into
/// its top bit, which the lane itself does not have.
constexpr bool NoneBelow0x60(uint64_t word) {
    constexpr uint64_t lanes = 0x0001000100010001;
    return ((word - lanes * 0x60) & ~word & lanes * 0x8000) == 0;
}

/// Whether `name` can be an element's name as names are compared: not empty, and without a
/// character that ends one.
inline bool IsComparableName(std::u16string_view name) {
    // Every character that ends a compared name is below 0x60, which the characters of most
    // names are not: a name of four to eight is checked by two overlapping steps.
    const size_t n = name.size();
    using xml::detail::WordAt;
    if (n >= 4 && n <= 8 && NoneBelow0x60(WordAt<uint64_t>(name.data())) &&
        NoneBelow0x60(WordAt<uint64_t>(name.data() + n - 4)))
        return true;
    for (char16_t c : name)
        if (xml::Is(c, xml::kCharCompareNameEnd))
            return false;
    return n != 0;
}

/// `c` or the first of its next siblings named `name`, or 0. An element's name runs from its
/// "<" to the first character that ends a compared name (or the tag's end), so it is `name`
/// when the tag starts with `name` and such a character or the tag's end follows. `tagOf(r)`
/// gives where the start tag of a record lies in place.
template <class TagOf>
inline int FindSiblingNamed(const CElementIndex& index, TagOf&& tagOf, bool ignoreCase, int c,
                            const PlainName& name) {
    if (!name.matchable)
        return 0;
    const auto length = static_cast<ptrdiff_t>(name.length);
    // The tag of `r` starts with a name of `length` characters, or is the name's tag.
    const auto startsWithName = [&](const ElementRecord& r, const char16_t* first) {
        const ptrdiff_t room = r.StartTagLength() - 1;
        return room == length ||
               (room > length && xml::Is(first[length], xml::kCharCompareNameEnd));
    };
    if (ignoreCase) {
        for (; c != 0; c = index[c].next) {
            const char16_t* const first = tagOf(index[c]) + 1;
            if (startsWithName(index[c], first) && SameIgnoringCase(first, name.text, name.length))
                return c;
        }
        return 0;
    }
    for (; c != 0; c = index[c].next) {
        const ElementRecord& r = index[c];
        const char16_t* const first = tagOf(r) + 1;
        // Most other names differ in their first character already.
        if (first[0] == name.text[0] && startsWithName(r, first) &&
            xml::SameCharacters(first, name.text, name.length))
            return c;
    }
    return 0;
}

/// The shape of a whole path, checked before any search.
struct PathShape {
    bool absolute = false;
    bool anywhere = false;
    size_t first = 0;                   ///< Offset of the first segment.
    std::u16string_view finalAttribute; ///< A trailing "/@name", else empty.
    std::u16string_view segments;       ///< The element segments (without the attribute).
};

bool ParsePath(std::u16string_view path, PathShape& shape) {
    size_t i = 0;
    if (path.substr(0, 2) == u"//") {
        shape.anywhere = true;
        i = 2;
    } else if (!path.empty() && path[0] == '/') {
        shape.absolute = true;
        i = 1;
    }
    shape.first = i;
    size_t segmentsEnd = path.size();
    PathSegment segment;
    for (;;) {
        if (i < path.size() && path[i] == '@') {
            // "/@name" at the end names an attribute of the element before it.
            if (i == shape.first || shape.anywhere)
                return false;
            size_t j = i + 1;
            shape.finalAttribute = TakeName(path, j);
            if (shape.finalAttribute.empty() || j != path.size())
                return false;
            segmentsEnd = i - 1;
            break;
        }
        if (!ParseSegment(path, i, segment))
            return false;
        if (i == path.size())
            break;
        ++i; // the "/"
        if (shape.anywhere || i == path.size())
            return false;
    }
    shape.segments = path.substr(shape.first, segmentsEnd - shape.first);
    return true;
}

} // namespace

bool CXmlDocument::HasAttribute(int pos, std::u16string_view name) const {
    AttributeSpan span;
    return ScanAttributes(pos, name, span);
}

bool CXmlDocument::SegmentMatches(int pos, const xml::PathSegment& segment) const {
    if (segment.name != u"*" && !NamesEqual(GetElementName(pos), segment.name))
        return false;
    switch (segment.predicate) {
    case PathSegment::Predicate::HasAttribute:
        return HasAttribute(pos, segment.argument);
    case PathSegment::Predicate::AttributeEquals:
        return AttributeValueIs(pos, segment.argument, segment.value);
    case PathSegment::Predicate::HasChild:
        for (int c = m_elementIndex[pos].firstChild; c; c = m_elementIndex[c].next)
            if (NamesEqual(GetElementName(c), segment.argument))
                return true;
        return false;
    default:
        return true;
    }
}

// Segments are matched level by level; when a match has no way through the further segments,
// the search goes back and tries the next match of the level before (as XPath does).
int CXmlDocument::SearchPath(std::u16string_view pathText, int first, int anywhereFrom) const {
    const CElementIndex& index = m_elementIndex;
    PathShape shape;
    if (!ParsePath(pathText, shape))
        return 0;
    if (shape.absolute)
        first = index[0].firstChild;
    std::vector<PathSegment> segments;
    for (size_t i = 0; i < shape.segments.size();) {
        segments.emplace_back();
        ParseSegment(shape.segments, i, segments.back());
        if (i < shape.segments.size())
            ++i;
    }
    // matches[k]: the current match of segment k; 0 while none has been tried.
    std::vector<int> matches(segments.size(), 0);
    size_t k = 0;
    for (;;) {
        const PathSegment& segment = segments[k];
        const bool last = k + 1 == segments.size();
        const bool indexed = segment.predicate == PathSegment::Predicate::Index;
        int c = 0;
        if (matches[k] != 0)
            c = indexed ? 0 // the n-th match has no second
                        : (shape.anywhere ? xml::NextInDocumentOrder(index, matches[k])
                                          : index[matches[k]].next);
        else if (shape.anywhere)
            c = anywhereFrom;
        else
            c = k == 0 ? first : index[matches[k - 1]].firstChild;
        int found = 0;
        int match = 0;
        for (; c != 0; c = shape.anywhere ? xml::NextInDocumentOrder(index, c) : index[c].next) {
            if (!SegmentMatches(c, segment) ||
                (last && !shape.finalAttribute.empty() && !HasAttribute(c, shape.finalAttribute)))
                continue;
            if (!indexed || ++found == segment.index) {
                match = c;
                break;
            }
        }
        matches[k] = match;
        if (match != 0 && last)
            return match;
        if (match != 0) {
            matches[++k] = 0;
            continue;
        }
        if (k == 0)
            return 0;
        --k;
    }
}

// The usual tags are read in place (see ReadUsualTag), the others as GetAttributeAt reads them.
// The first candidate is read before the walk over the others is set up: the walk costs more
// than a tag that answers at once.
[[gnu::always_inline]] inline int
CXmlDocument::FindSiblingWithAttribute(int c, const xml::AttributeKey& key) const {
    if (key.name == u"*" || !ComparesTagsAsWritten(m_nDocFlags))
        return FindSiblingWithAttributeRead(c, key);
    if (c == 0)
        return 0;
    const ElementRecord& r = m_elementIndex[c];
    if (const char16_t* const tag = TagAsStored(r)) {
        const TagVerdict verdict = ReadUsualTag(tag, static_cast<size_t>(r.StartTagLength()), key);
        if (verdict == TagVerdict::Yes)
            return c;
        if (verdict == TagVerdict::No && (c = r.next) == 0)
            return 0;
    }
    return FindSiblingWithAttributeInPlace(c, key);
}

int CXmlDocument::FindSiblingWithAttributeInPlace(int first, const xml::AttributeKey& key) const {
    const CElementIndex& index = m_elementIndex;
    return WalkInPlace([&](auto tagOf) {
        for (int c = first; c != 0; c = index[c].next) {
            const ElementRecord& r = index[c];
            const TagVerdict verdict =
                ReadUsualTag<false>(tagOf(r), static_cast<size_t>(r.StartTagLength()), key);
            if (verdict == TagVerdict::Yes ||
                (verdict == TagVerdict::Unsure && AttributeValueIs(c, key.attribute, key.value)))
                return c;
        }
        return 0;
    });
}

/// The first element matching `path` among the children of `container` after `after` (0: from
/// the first child); a "//" path walks on in document order through the rest of the document.
/// In line in FindElement and FindChildElement: the common searches take no call on the way to
/// their first candidate.
[[gnu::always_inline]] inline int CXmlDocument::FindAfter(int container, int after,
                                                          const char16_t* path) const {
    const CElementIndex& index = m_elementIndex;
    const int first = after != 0 ? index[after].next : index[container].firstChild;
    if (path == nullptr || *path == 0)
        return first;
    PathReading reading{};
    PathWindow window{};
    if (ReadShortPath(path, reading, window)) {
#if !defined(NDEBUG) || defined(VANTRELL_XML_CHECK_SHORTCUTS)
        // Debug and fuzz builds read every such path also character by character, so that tests
        // and fuzzing prove the window.
        CheckPathReading(path, reading);
#endif
        // The first candidate of a key, compared with the path at once (see KeyFindsTag).
        const char16_t* tag = nullptr;
        if (reading.form == PathForm::Key && first != 0 && ComparesTagsAsWritten(m_nDocFlags) &&
            (tag = TagAsStored(index[first])) != nullptr) {
            const auto length = static_cast<size_t>(index[first].StartTagLength());
            if (m_strDoc.StorageEnd() - tag > 16 && KeyFindsTag(path, window, tag, length)) {
#if !defined(NDEBUG) || defined(VANTRELL_XML_CHECK_SHORTCUTS)
                if (ReadUsualTag(tag, length, reading.Key()) != TagVerdict::Yes)
                    std::abort();
#endif
                return first;
            }
            // Read as the walk reads every tag, from the first candidate on.
            return FindSiblingWithAttributeInPlace(first, reading.Key());
        }
    } else {
        reading = ReadPath(path);
    }
    switch (reading.form) {
    case PathForm::Name:
        return reading.name.matchable ? FindSiblingNamedFrom(first, {path, reading.name.length})
                                      : 0;
    case PathForm::Key:
        // One segment that asks for an attribute's value, the common search by a key: the
        // siblings in place, without the general search's state.
        return reading.name.matchable ? FindSiblingWithAttribute(first, reading.Key()) : 0;
    case PathForm::Other:
        break;
    }
    return FindAfterByParsing(container, after, first, path);
}

int CXmlDocument::FindSiblingNamedFrom(int c, std::u16string_view name) const {
    return WalkInPlace([&](auto tagOf) {
        return FindSiblingNamed(m_elementIndex, tagOf, (m_nDocFlags & kDocIgnoreCase) != 0, c,
                                {name.data(), name.size(), true});
    });
}

int CXmlDocument::FindAfterByParsing(int container, int after, int first,
                                     const char16_t* path) const {
    xml::AttributeKey key;
    if (ParseAttributeKey(path, key))
        return key.name == u"*" || IsComparableName(key.name) ? FindSiblingWithAttribute(first, key)
                                                              : 0;
    const CElementIndex& index = m_elementIndex;
    const int anywhereFrom = after != 0   ? xml::NextInDocumentOrder(index, after)
                             : first != 0 ? first
                                          : xml::NextAfterSubtree(index, container);
    return SearchPath(path, first, anywhereFrom);
}

int CXmlDocument::FindChildNamed(int parent, std::u16string_view name) const {
    if (m_elementIndex.Capacity() == 0)
        return 0;
    return WalkInPlace([&](auto tagOf) {
        return FindSiblingNamed(m_elementIndex, tagOf, (m_nDocFlags & kDocIgnoreCase) != 0,
                                m_elementIndex[parent].firstChild,
                                {name.data(), name.size(), true});
    });
}

int CXmlDocument::FindChildWithAttribute(int parent, std::u16string_view name,
                                         std::u16string_view attribute,
                                         std::u16string_view value) const {
    // No element's name holds a character that ends a compared name.
    if (m_elementIndex.Capacity() == 0 || attribute.empty() ||
        (name != u"*" && !IsComparableName(name)))
        return 0;
    return FindSiblingWithAttribute(m_elementIndex[parent].firstChild, {name, attribute, value});
}

int CXmlDocument::FindSiblingWithAttributeRead(int c, const xml::AttributeKey& key) const {
    const bool anyName = key.name == u"*";
    for (; c != 0; c = m_elementIndex[c].next)
        if ((anyName || NamesEqual(GetElementName(c), key.name)) &&
            AttributeValueIs(c, key.attribute, key.value))
            return c;
    return 0;
}

bool CXmlDocument::FindElement(const char16_t* path) {
    if (m_nDocFlags & (kDocFileRead | kDocFileWrite))
        return FileModeFindElement(path);
    if (m_elementIndex.Capacity() == 0)
        return false;
    const int match = FindAfter(m_iPosParent, m_iPos, path);
    if (match == 0)
        return false;
    m_iPos = match;
    m_iPosParent = m_elementIndex[match].parent;
    m_iPosChild = 0;
    m_nNodeType = kNodeElement;
    m_nNodeOffset = m_nNodeLength = 0;
    return true;
}

bool CXmlDocument::FindChildElement(const char16_t* path) {
    if (IsFileModeOpen())
        return false;
    if (m_iPos == 0)
        FindElement(nullptr);
    if (m_iPos == 0)
        return false;
    const int match = FindAfter(m_iPos, m_iPosChild, path);
    if (match == 0)
        return false;
    m_iPosChild = match;
    m_iPos = m_elementIndex[match].parent;
    m_iPosParent = m_iPos ? m_elementIndex[m_iPos].parent : 0;
    m_nNodeType = m_iPos ? kNodeElement : kNodeNone;
    m_nNodeOffset = m_nNodeLength = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Saved positions
// ---------------------------------------------------------------------------------------------

bool CXmlDocument::SavePosition(const char16_t* name) {
    if (name == nullptr || IsFileModeOpen())
        return false;
    int position = m_iPosParent;
    unsigned kind = 0;
    if (m_iPosChild != 0) {
        position = m_iPosChild;
        kind = CSavedPositions::kSavedChild;
    } else if (m_iPos != 0) {
        position = m_iPos;
        kind = CSavedPositions::kSavedMain;
    }
    if (!m_pSavedPositions)
        m_pSavedPositions = std::make_unique<CSavedPositions>();
    const std::u16string_view key(name);
    auto& bucket = m_pSavedPositions->buckets[CSavedPositions::BucketOf(key)];
    CSavedPositions::Slot* slot = nullptr;
    for (auto& s : bucket) {
        if (!(s.flags & CSavedPositions::kSlotUsed)) {
            slot = &s;
            break;
        }
        if (s.name == key) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) {
        // A full bucket of n slots grows to 2 * (n - 1) + 12; a new one starts with 2.
        const size_t used = bucket.size();
        const size_t slots = used == 0 ? 2 : 2 * (used - 1) + 12;
        if (!bucket.empty())
            bucket.back().flags &= ~CSavedPositions::kSlotLast;
        bucket.resize(slots);
        bucket.back().flags |= CSavedPositions::kSlotLast;
        slot = &bucket[used];
    }
    slot->name.assign(key);
    slot->position = position;
    slot->flags = (slot->flags & CSavedPositions::kSlotLast) | CSavedPositions::kSlotUsed | kind;
    return true;
}

bool CXmlDocument::RestorePosition(const char16_t* name) {
    if (name == nullptr || IsFileModeOpen() || !m_pSavedPositions)
        return false;
    const std::u16string_view key(name);
    const auto& bucket = m_pSavedPositions->buckets[CSavedPositions::BucketOf(key)];
    for (const auto& slot : bucket) {
        if (!(slot.flags & CSavedPositions::kSlotUsed))
            break;
        if (slot.name != key)
            continue;
        const CElementIndex& index = m_elementIndex;
        if (slot.position != 0 && !IsLivePosition(slot.position))
            return false;
        if (slot.flags & CSavedPositions::kSavedChild) {
            m_iPosChild = slot.position;
            m_iPos = index[m_iPosChild].parent;
            m_iPosParent = m_iPos ? index[m_iPos].parent : 0;
        } else if (slot.flags & CSavedPositions::kSavedMain) {
            m_iPosChild = 0;
            m_iPos = slot.position;
            m_iPosParent = index[m_iPos].parent;
        } else {
            m_iPosParent = slot.position;
            m_iPos = m_iPosChild = 0;
        }
        m_nNodeType = m_iPos ? kNodeElement : kNodeNone;
        m_nNodeOffset = m_nNodeLength = 0;
        return true;
    }
    return false;
}

void CXmlDocument::DropReleasedSavedPositions() {
    if (!m_pSavedPositions)
        return;
    for (auto& bucket : m_pSavedPositions->buckets) {
        size_t kept = 0;
        for (size_t i = 0; i < bucket.size(); ++i) {
            auto& slot = bucket[i];
            if (!(slot.flags & CSavedPositions::kSlotUsed))
                break;
            if (slot.position != 0 && m_elementIndex[slot.position].Has(kRecordReleased))
                continue;
            if (kept != i) {
                bucket[kept].name.swap(slot.name);
                bucket[kept].position = slot.position;
                bucket[kept].flags = (bucket[kept].flags & CSavedPositions::kSlotLast) |
                                     (slot.flags & ~CSavedPositions::kSlotLast);
            }
            ++kept;
        }
        for (size_t i = kept; i < bucket.size(); ++i)
            bucket[i].flags &= CSavedPositions::kSlotLast;
    }
}

// ---------------------------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------------------------

namespace {

enum class PlainScan { Found, Absent, NotPlain };

/// What the plain scan read: Found: the value token, quotes included, in [first, last); Absent:
/// first = last = the end of the last token (where a new attribute goes).
struct PlainPair {
    PlainScan result = PlainScan::NotPlain;
    const char16_t* first = nullptr;
    const char16_t* last = nullptr;
};

/// The characters of the eight at `p` that may end an attribute name, two mask bits each: those
/// below "0" (among them white space, quotes and "/"), "=", ">", "?", and those from 0x8000 on
/// (the compares are signed). The others, letters and digits among them, surely belong to it.
uint32_t MayEndName(const xml::vec::Units8& v) {
    return (v.IsBelowSigned('0') | (v.IsAboveSigned('<') & v.IsBelowSigned('@'))).Bits();
}

/// The end of an attribute name token at `p`: the first white space, "/", "=", ">", "?" or quote
/// in [p, end), or end.
const char16_t* NameTokenEnd(const char16_t* p, const char16_t* const end) {
    // Eight characters a step over those that surely belong to the name.
    while (end - p >= 8) {
        const uint32_t mask = MayEndName(xml::vec::Units8::Load(p));
        if (mask != 0) {
            p += std::countr_zero(mask) >> 1;
            break;
        }
        p += 8;
    }
    if (p != end && *p == '=')
        return p;
    for (; p != end; ++p)
        if (xml::Is(*p, xml::kCharTokenEnd) || *p == '"' || *p == '\'')
            return p;
    return p;
}

/// The first `quote` in [p, end), or end: values are short, so eight characters are tried
/// before the general search.
const char16_t* FindCloseQuote(const char16_t* p, const char16_t* end, char16_t quote) {
    if (end - p >= 8) {
        if (const uint32_t mask = xml::vec::Units8::Load(p).Equal(quote))
            return p + (std::countr_zero(mask) >> 1);
        p += 8;
    }
    return xml::FindChar(p, end, quote);
}

/// White space at `p` skipped; the common single space costs one compare.
const char16_t* SkipSeparator(const char16_t* p, const char16_t* end) {
    if (p != end && *p == ' ')
        ++p;
    // White space is below "!".
    return p != end && *p <= ' ' ? xml::SkipWhite(p, end) : p;
}

/// Where the parts of a name="value" pair lie: the name ends at `nameEnd`, the value token runs
/// from its opening quote at `valueFirst` through the closing one at `close`.
struct PairParts {
    const char16_t* nameEnd;
    const char16_t* valueFirst;
    const char16_t* close;
};

/// Reads the name="value" pair at `p` (not at white space) token by token; false when there is
/// none: a token without "=", a value not quoted or never closed, a quote in the name.
bool ReadPair(const char16_t* p, const char16_t* end, PairParts& parts) {
    const char16_t* const nameFirst = p;
    p = NameTokenEnd(p, end);
    if (p == nameFirst || p == end)
        return false;
    parts.nameEnd = p;
    if (*p != '=') {
        // A quote in the name token, or white space before "=".
        if (*p == '"' || *p == '\'')
            return false;
        p = xml::SkipWhite(p, end);
        if (p == end || *p != '=')
            return false;
    }
    ++p;
    if (p != end && *p != '"' && *p != '\'')
        p = xml::SkipWhite(p, end);
    if (p == end || (*p != '"' && *p != '\''))
        return false;
    parts.valueFirst = p;
    parts.close = FindCloseQuote(p + 1, end, *p);
    return parts.close != end;
}

/// ReadPair for the usual pair, a name right before "=" and a quote, read character by
/// character: names and values in tags are short, shorter than what wider reads need to pay off.
/// False when the pair is not of that form (ReadPair then reads it), also for a name with a
/// character that ends an element's compared name, a superset of those that end an attribute
/// name token.
inline bool ReadShortPair(const char16_t* p, const char16_t* end, PairParts& parts) {
    const char16_t* nameEnd = p;
    while (nameEnd != end && !xml::Is(*nameEnd, xml::kCharCompareNameEnd))
        ++nameEnd;
    if (nameEnd == p || nameEnd == end || *nameEnd != '=')
        return false;
    const char16_t* const valueFirst = nameEnd + 1;
    if (valueFirst == end || (*valueFirst != '"' && *valueFirst != '\''))
        return false;
    const char16_t* close = valueFirst + 1;
    while (close != end && *close != *valueFirst)
        ++close;
    if (close == end)
        return false;
    parts = {nameEnd, valueFirst, close};
    return true;
}

/// Walks the common start tag, one that holds only name="value" pairs with quoted values (no
/// white space needed between them) and ends in nothing or a lone "/", reading the pairs as the
/// full scan does, without its states. `visit(name, parts)` is called for each pair in order
/// until it returns true: then Found with that pair's value token. Absent when the tag ends;
/// NotPlain at the first thing that is not such a pair (the full scan then reads the tag from
/// its start).
template <class Visit> PlainPair WalkPlainPairs(AttributeArea area, Visit&& visit) {
    const char16_t* p = area.first;
    const char16_t* const end = area.end;
    const char16_t* lastTokenEnd = p;
    for (;;) {
        p = SkipSeparator(p, end);
        if (p == end || (*p == '/' && p + 1 == end))
            return {PlainScan::Absent, lastTokenEnd, lastTokenEnd};
        PairParts parts;
        if (!ReadShortPair(p, end, parts) && !ReadPair(p, end, parts))
            return {};
        const std::u16string_view name(p, static_cast<size_t>(parts.nameEnd - p));
        p = lastTokenEnd = parts.close + 1;
        if (visit(name, parts))
            return {PlainScan::Found, parts.valueFirst, p};
    }
}

/// The first `quote` from `p` on before `end` (a tag's ">"), or `end`; `escaped` tells whether
/// an "&" comes before it. `kWindow` characters are compared at once where the text (which ends
/// at `textEnd`) holds them, also past `end`, so that a value's length decides no branch unless
/// it is longer: eight suit the short values of messages, sixteen the longer ones of documents.
template <int kWindow = 8>
[[gnu::always_inline]] inline const char16_t* FindValueClose(const char16_t* p, const char16_t* end,
                                                             const char16_t* textEnd,
                                                             char16_t quote, bool& escaped) {
    static_assert(kWindow == 8 || kWindow == 16);
    escaped = false;
    if constexpr (kWindow == 16) {
        while (textEnd - p >= 16) {
            // The quote and "&" are ASCII: packed to bytes, no other character reads as them.
            const xml::vec::Bytes16 window = xml::vec::Bytes16::Load(p);
            const uint32_t quotes = window.Equal(static_cast<char>(quote));
            const uint32_t amps = window.Equal('&');
            if (quotes != 0) {
                escaped |= (amps & (quotes ^ (quotes - 1))) != 0;
                return std::min(p + std::countr_zero(quotes), end);
            }
            escaped |= amps != 0;
            p += 16;
            if (p >= end)
                return end;
        }
    } else if (textEnd - p >= 8) {
        const xml::vec::Units8 window = xml::vec::Units8::Load(p);
        const uint32_t quotes = window.Equal(quote);
        const uint32_t amps = window.Equal(u'&');
        if (quotes != 0) {
            escaped = (amps & (quotes ^ (quotes - 1))) != 0;
            return std::min(p + std::countr_zero(quotes) / 2, end);
        }
        escaped = amps != 0;
        p = std::min(p + 8, end);
        // A longer value: eight characters a step while the text holds them.
        while (textEnd - p >= 8 && p != end) {
            const xml::vec::Units8 next = xml::vec::Units8::Load(p);
            const uint32_t closes = next.Equal(quote);
            const uint32_t refs = next.Equal(u'&');
            if (closes != 0) {
                escaped |= (refs & (closes ^ (closes - 1))) != 0;
                return std::min(p + std::countr_zero(closes) / 2, end);
            }
            escaped |= refs != 0;
            p = std::min(p + 8, end);
        }
    }
    for (; p != end && *p != quote; ++p)
        escaped |= *p == '&';
    return p;
}

/// What one step of the usual walk read.
enum class UsualStep { Pair, TagEnd, Other };

/// A name="value" pair of the usual form: the name, the value's quotes, and whether the value
/// holds an "&".
struct UsualPair {
    const char16_t* name;
    const char16_t* nameEnd;
    const char16_t* valueFirst;
    const char16_t* close;
    bool escaped;
};

/// The end of the name at `p` in a usual start tag, as the scans read it: the first character
/// that ends a compared name (the tag's ">" at the latest).
inline const char16_t* ScannedNameEnd(const char16_t* p) {
    while (!xml::Is(*p, xml::kCharCompareNameEnd))
        ++p;
    return p;
}

/// Reads the usual start tag (see WalkUsualPairs) from `p`, the end of its name or of a pair,
/// up to `end`, its ">": Pair, with the pair that follows white space there; TagEnd when only
/// white space and perhaps a lone "/" are left; Other at anything else. The ">" stops every
/// name and white space run, so only the value needs a bound; the text ends at `textEnd`.
/// `nameEndOf(p)` gives where the name at `p` ends as ScannedNameEnd reads it.
template <int kWindow = 8, class NameEnd = decltype(&ScannedNameEnd)>
inline UsualStep ReadUsualPair(const char16_t* p, const char16_t* end, const char16_t* textEnd,
                               UsualPair& pair, NameEnd&& nameEndOf = ScannedNameEnd) {
    // Mostly a single space; the other white space characters are below it.
    if (*p == ' ')
        ++p;
    if (*p <= ' ')
        while (xml::IsWhite(*p))
            ++p;
    if (p == end || (*p == '/' && p + 1 == end))
        return UsualStep::TagEnd;
    const char16_t* const nameEnd = nameEndOf(p);
    if (nameEnd == p || *nameEnd != '=')
        return UsualStep::Other;
    const char16_t* const valueFirst = nameEnd + 1;
    const char16_t quote = *valueFirst;
    if (quote != '"' && quote != '\'')
        return UsualStep::Other;
    bool escaped;
    const char16_t* const close =
        FindValueClose<kWindow>(valueFirst + 1, end, textEnd, quote, escaped);
    if (close == end)
        return UsualStep::Other;
    pair = {p, nameEnd, valueFirst, close, escaped};
    return UsualStep::Pair;
}

/// Walks the usual start tag, one closed by its ">" that holds white space, then name="value"
/// pairs with the name right before "=" and a quote, as WalkPlainPairs reads it: `visit(name,
/// valueFirst, close)` is called for each pair in order until it returns true: then Found with
/// that pair's value token. Absent when the tag ends; NotPlain at the first thing of another
/// form (WalkPlainPairs then reads the tag). The text ends at `textEnd`.
template <class Visit>
PlainPair WalkUsualPairs(AttributeArea area, const char16_t* textEnd, Visit&& visit) {
    const char16_t* lastTokenEnd = area.first;
    for (UsualPair pair;;) {
        switch (ReadUsualPair(lastTokenEnd, area.end, textEnd, pair)) {
        case UsualStep::Pair:
            break;
        case UsualStep::TagEnd:
            return {PlainScan::Absent, lastTokenEnd, lastTokenEnd};
        case UsualStep::Other:
            return {};
        }
        lastTokenEnd = pair.close + 1;
        if (visit(std::u16string_view(pair.name, static_cast<size_t>(pair.nameEnd - pair.name)),
                  pair.valueFirst, pair.close))
            return {PlainScan::Found, pair.valueFirst, lastTokenEnd};
    }
}

/// The attribute area of the start tag of `r` for WalkUsualPairs, when the tag is closed by its
/// ">"; null otherwise.
[[gnu::always_inline]] inline std::optional<AttributeArea>
UsualAttributeArea(const xml::TagInPlace& t) {
    const char16_t* const tagEnd = t.End();
    if (tagEnd[-1] != '>')
        return std::nullopt;
    // The ">" also ends the element's name, as the parser reads it.
    const char16_t* first = t.tag + 1;
    while (!xml::Is(*first, xml::kCharScanNameEnd))
        ++first;
    return AttributeArea{first, tagEnd - 1};
}

/// The plain walk looking for the attribute `wanted` in the start tag `t`: the usual walk when
/// the tag is closed by its ">" and names keep their case, WalkPlainPairs where that stops.
PlainPair ScanPlainPairs(const xml::TagInPlace& t, std::u16string_view wanted, bool ignoreCase) {
    const auto isWanted = [&](std::u16string_view name) {
        return name.size() == wanted.size() &&
               SameName(name.data(), wanted.data(), wanted.size(), ignoreCase);
    };
    if (const auto area = ignoreCase ? std::nullopt : UsualAttributeArea(t)) {
        const PlainPair pair = WalkUsualPairs(*area, t.textEnd,
                                              [&](std::u16string_view name, const char16_t*,
                                                  const char16_t*) { return isWanted(name); });
        if (pair.result != PlainScan::NotPlain)
            return pair;
    }
    return WalkPlainPairs(AttributeAreaOf(t), [&](std::u16string_view name, const PairParts&) {
        return isWanted(name);
    });
}

} // namespace

// The attribute scan over a start tag, bounded by the tag's closing ">". It starts after the
// element name as the parser reads it (to white space, "/" or ">"), so that an edit never splits
// that name. Tokens are separated by white space; a quoted token runs to the same quote; "=" is
// a token of its own; a token right after "=" runs to white space only (so an unquoted value may
// hold "/" and "="), any other token also stops at "/", "=" and "?". "/", ">" or "?" where a
// token would start ends the scan.
bool CXmlDocument::ScanAttributes(int pos, std::u16string_view name, AttributeSpan& span) const {
    const xml::TagInPlace tag = TagOf(m_elementIndex[pos]);
    const PlainPair pair = ScanPlainPairs(tag, name, (m_nDocFlags & kDocIgnoreCase) != 0);
    switch (pair.result) {
    case PlainScan::Found:
        span = {At(pair.first), At(pair.last), false, At(pair.last), true};
        return true;
    case PlainScan::Absent:
        span = {0, 0, false, At(pair.last), true};
        return false;
    case PlainScan::NotPlain:
        break;
    }
    const AttributeArea area = AttributeAreaOf(tag);
    const char16_t* p = area.first;
    const char16_t* const end = area.end;
    const char16_t* lastTokenEnd = p;
    enum class State { Start, AfterName, AfterEquals } state = State::Start;
    const char16_t *nameFirst = nullptr, *nameLast = nullptr;
    // Plain: only name="value" pairs with quoted values so far, read alike by the parser.
    bool plain = true;
    auto found = [&](const char16_t* first, const char16_t* last, bool bare, const char16_t* at) {
        span = {At(first), At(last), bare, At(at), plain && !bare};
        return true;
    };
    for (;;) {
        p = xml::SkipWhite(p, end);
        if (p == end || *p == '/' || *p == '>' || *p == '?') {
            plain &= p == end || (*p == '/' && p + 1 == end);
            break;
        }
        const char16_t* first = p;
        const bool quoted = *p == '"' || *p == '\'';
        if (quoted) {
            const char16_t* close = xml::FindChar(p + 1, end, *p);
            plain &= close != end && state == State::AfterEquals;
            p = close == end ? end : close + 1;
        } else if (state == State::AfterEquals) {
            plain = false; // an unquoted value
            while (p != end && !xml::IsWhite(*p) && *p != '>')
                ++p;
        } else if (*p == '=') {
            ++p;
        } else {
            p = xml::SkipUntil(p, end, xml::kCharTokenEnd);
        }
        lastTokenEnd = p;
        const bool equals = state != State::AfterEquals && p - first == 1 && *first == '=';
        switch (state) {
        case State::Start:
            if (equals) {
                plain = false; // a stray "="
                continue;
            }
            nameFirst = first;
            nameLast = p;
            for (const char16_t* c = first; c != p && plain; ++c)
                plain = *c != '"' && *c != '\'';
            state = State::AfterName;
            continue;
        case State::AfterName:
            if (equals) {
                state = State::AfterEquals;
                continue;
            }
            // The previous name had no value: it reads as its own name.
            plain = false;
            if (NamesEqual({nameFirst, static_cast<size_t>(nameLast - nameFirst)}, name))
                return found(nameFirst, nameLast, true, p);
            nameFirst = first;
            nameLast = p;
            continue;
        case State::AfterEquals:
            if (NamesEqual({nameFirst, static_cast<size_t>(nameLast - nameFirst)}, name))
                return found(first, p, false, p);
            state = State::Start;
            continue;
        }
    }
    if (state != State::Start)
        plain = false;
    if (state == State::AfterName &&
        NamesEqual({nameFirst, static_cast<size_t>(nameLast - nameFirst)}, name))
        return found(nameFirst, nameLast, true, nameLast);
    span = {0, 0, false, At(lastTokenEnd), plain};
    return false;
}

namespace {

/// The value inside a value token's quotes (an unclosed quote is dropped alone).
std::u16string_view InsideQuotes(std::u16string_view token, bool bare) {
    if (bare || token.empty() || (token[0] != '"' && token[0] != '\''))
        return token;
    const bool closed = token.size() >= 2 && token.back() == token[0];
    return token.substr(1, token.size() - (closed ? 2 : 1));
}

/// Whether the getters' white space handling by the document flags `flags` is on.
bool HandlesWhiteSpace(unsigned flags) {
    return (flags & (xml::kUnescapeTrimWhiteSpace | xml::kUnescapeCollapseWhiteSpace)) != 0;
}

/// `text` when reading it with the document flags `flags` leaves it as it stands.
std::optional<std::u16string_view> UnchangedByUnescaping(std::u16string_view text, unsigned flags) {
    // Values are short: searched character by character.
    if (HandlesWhiteSpace(flags) || text.find(u'&') != std::u16string_view::npos)
        return std::nullopt;
    return text;
}

} // namespace

std::u16string CXmlDocument::AttributeValue(const AttributeSpan& span) const {
    const std::u16string_view value = InsideQuotes(
        {m_strDoc.Through(span.valueEnd) + span.valueStart, span.valueEnd - span.valueStart},
        span.bare);
    return xml::UnescapeText(value.data(), value.size(), m_nDocFlags);
}

std::u16string CXmlDocument::GetAttributeAt(int pos, const char16_t* name) const {
    if (name == nullptr || m_nNodeType != kNodeElement || !IsLivePosition(pos))
        return {};
    AttributeSpan span;
    if (!ScanAttributes(pos, name, span))
        return {};
    return AttributeValue(span);
}

namespace {

/// The first pair of the usual start tag of `r` (see WalkUsualPairs) when that pair, after a
/// single space, is `name` (a plain name): where a tag carries the attribute that is read, it
/// mostly carries it first. Null when the tag starts otherwise.
[[gnu::always_inline]] inline std::optional<UsualPair> FirstPairNamed(const xml::TagInPlace& t,
                                                                      std::u16string_view name) {
    const auto area = UsualAttributeArea(t);
    if (!area || static_cast<size_t>(area->end - area->first) < name.size() + 4 ||
        area->first[0] != ' ' || !xml::SameCharacters(area->first + 1, name.data(), name.size()))
        return std::nullopt;
    const char16_t* const equals = area->first + 1 + name.size();
    const char16_t quote = equals[1];
    if (*equals != '=' || (quote != '"' && quote != '\''))
        return std::nullopt;
    UsualPair pair{area->first + 1, equals, equals + 1, nullptr, false};
    pair.close = FindValueClose(equals + 2, area->end, t.textEnd, quote, pair.escaped);
    if (pair.close == area->end)
        return std::nullopt;
    return pair;
}

} // namespace

// The value in place when it reads as it stands (no "&", no white space handling), compared as
// it is; the others as GetAttributeAt reads them.
bool CXmlDocument::AttributeValueIs(int pos, std::u16string_view name,
                                    std::u16string_view value) const {
    const xml::TagInPlace tag = TagOf(m_elementIndex[pos]);
    const bool ignoreCase = (m_nDocFlags & kDocIgnoreCase) != 0;
    // Where a tag carries the attribute looked for, it mostly carries it first.
    if (!ignoreCase && !HandlesWhiteSpace(m_nDocFlags))
        if (const auto first = FirstPairNamed(tag, name); first && !first->escaped)
            return std::u16string_view(first->valueFirst + 1,
                                       static_cast<size_t>(first->close - first->valueFirst - 1)) ==
                   value;
    const PlainPair pair = ScanPlainPairs(tag, name, ignoreCase);
    if (pair.result == PlainScan::Absent)
        return false;
    if (pair.result == PlainScan::Found && !HandlesWhiteSpace(m_nDocFlags)) {
        const std::u16string_view raw(pair.first + 1,
                                      static_cast<size_t>(pair.last - pair.first) - 2);
        if (raw.find(u'&') == std::u16string_view::npos)
            return raw == value;
    }
    AttributeSpan span;
    return ScanAttributes(pos, name, span) && AttributeValue(span) == value;
}

namespace {

/// The value of the first pair named `name` that `cache` lists, or "": the listed values read
/// as they stand.
inline std::u16string_view ListedValue(const xml::CAttributeCache& cache, std::u16string_view name,
                                       bool ignoreCase) {
    for (size_t i = 0; i < cache.count; ++i) {
        const xml::CAttributeCache::Place& place = cache.places[i];
        if (place.nameLength == name.size() &&
            SameName(cache.text + place.name, name.data(), name.size(), ignoreCase))
            return {cache.text + place.value, place.valueLength};
    }
    return {};
}

} // namespace

std::u16string_view CXmlDocument::ReadAttributeAt(int pos, std::u16string_view name,
                                                  std::u16string& scratch) const {
    if (m_nNodeType != kNodeElement)
        return {};
    // The element listed last is live, and its tag in place, while the text stays the same. The
    // other cases, and names compared without regard to case, are out of line, so that this
    // one saves no registers.
    const xml::CAttributeCache* cache = m_pAttributeCache.get();
    if (cache == nullptr || cache->pos != pos || cache->textChanges != m_nTextChanges ||
        cache->count == kNoAttributePlaces || (m_nDocFlags & kDocIgnoreCase) != 0)
        return ReadUnlistedAttribute(pos, name, scratch);
    return ListedValue(*cache, name, false);
}

// In line in its one caller, the first read of an element's attributes.
[[gnu::always_inline]] inline const xml::CAttributeCache&
CXmlDocument::ListAttributes(int pos) const {
    if (!m_pAttributeCache)
        m_pAttributeCache = std::make_unique<xml::CAttributeCache>();
    xml::CAttributeCache& cache = *m_pAttributeCache;
    // The element listed before mostly begins as this one does (see AttributePlacesAt), while
    // the text is still the same.
    const AttributeListing before{cache.tag, cache.tagLength, {cache.places, cache.count}};
    const bool offered = cache.textChanges == m_nTextChanges && cache.count != kNoAttributePlaces;
    cache.listed ^= 1;
    cache.places = cache.lists[cache.listed];
    cache.pos = pos;
    cache.textChanges = m_nTextChanges;
    const ElementRecord& r = m_elementIndex[pos];
    const xml::TagInPlace tag = TagOf(r);
    cache.count = HandlesWhiteSpace(m_nDocFlags)
                      ? kNoAttributePlaces
                      : ListPlaces(tag, cache.places, xml::CAttributeCache::kPlaces,
                                   offered ? &before : nullptr);
#if !defined(NDEBUG) || defined(VANTRELL_XML_CHECK_SHORTCUTS)
    // Debug and fuzz builds list every tag offered the one before also alone, so that tests and
    // fuzzing prove the shortcut.
    if (offered && !HandlesWhiteSpace(m_nDocFlags)) {
        AttributePlace alone[xml::CAttributeCache::kPlaces];
        const size_t count = ListPlaces(tag, alone, xml::CAttributeCache::kPlaces, nullptr);
        if (count != cache.count ||
            (count != kNoAttributePlaces && !std::equal(alone, alone + count, cache.places)))
            std::abort();
    }
#endif
    cache.tag = static_cast<uint32_t>(StartOf(r));
    cache.tagLength = static_cast<uint32_t>(tag.length);
    cache.text = m_strDoc.Through(0);
    return cache;
}

std::u16string_view CXmlDocument::ReadUnlistedAttribute(int pos, std::u16string_view name,
                                                        std::u16string& scratch) const {
    const xml::CAttributeCache* cache = m_pAttributeCache.get();
    if (cache == nullptr || cache->pos != pos || cache->textChanges != m_nTextChanges) {
        if (!IsLivePosition(pos))
            return {};
        cache = &ListAttributes(pos);
    }
    if (cache->count != kNoAttributePlaces)
        return ListedValue(*cache, name, (m_nDocFlags & kDocIgnoreCase) != 0);
    // A tag of another form, read by the attribute scans.
    AttributeSpan span;
    if (!ScanAttributes(pos, name, span))
        return {};
    const std::u16string_view value = InsideQuotes(
        {m_strDoc.Through(span.valueEnd) + span.valueStart, span.valueEnd - span.valueStart},
        span.bare);
    if (const auto unchanged = UnchangedByUnescaping(value, m_nDocFlags))
        return *unchanged;
    scratch.clear();
    xml::UnescapeTextTo(scratch, value.data(), value.size(), m_nDocFlags);
    return scratch;
}

std::optional<std::u16string_view> CXmlDocument::AttributeViewAt(int pos,
                                                                 const char16_t* name) const {
    if (name == nullptr || m_nNodeType != kNodeElement || !IsLivePosition(pos))
        return std::u16string_view();
    return ScannedAttributeView(pos, name);
}

std::optional<std::u16string_view>
CXmlDocument::PlainAttributeViewAt(int pos, std::u16string_view name) const {
    if (m_nNodeType != kNodeElement || !IsLivePosition(pos))
        return std::u16string_view();
    if ((m_nDocFlags & kDocIgnoreCase) == 0)
        if (const auto pair = FirstPairNamed(TagOf(m_elementIndex[pos]), name)) {
            if (pair->escaped || HandlesWhiteSpace(m_nDocFlags))
                return std::nullopt;
            return std::u16string_view(pair->valueFirst + 1,
                                       static_cast<size_t>(pair->close - pair->valueFirst - 1));
        }
    return ScannedAttributeView(pos, name);
}

std::optional<std::u16string_view>
CXmlDocument::ScannedAttributeView(int pos, std::u16string_view name) const {
    const PlainPair pair =
        ScanPlainPairs(TagOf(m_elementIndex[pos]), name, (m_nDocFlags & kDocIgnoreCase) != 0);
    if (pair.result == PlainScan::Found)
        return UnchangedByUnescaping(
            {pair.first + 1, static_cast<size_t>(pair.last - pair.first) - 2}, m_nDocFlags);
    AttributeSpan span;
    if (pair.result == PlainScan::Absent || !ScanAttributes(pos, name, span))
        return std::u16string_view();
    return UnchangedByUnescaping(InsideQuotes({m_strDoc.Through(span.valueEnd) + span.valueStart,
                                               span.valueEnd - span.valueStart},
                                              span.bare),
                                 m_nDocFlags);
}

size_t CXmlDocument::AttributePlacesAt(int pos, AttributePlace* places, size_t capacity,
                                       const AttributeListing* before) const {
    if (!IsLivePosition(pos) || HandlesWhiteSpace(m_nDocFlags))
        return kNoAttributePlaces;
    return ListPlaces(TagOf(m_elementIndex[pos]), places, capacity, before);
}

size_t CXmlDocument::ListPlaces(const xml::TagInPlace& tag, AttributePlace* places, size_t capacity,
                                const AttributeListing* before) const {
    if (tag.End()[-1] != '>')
        return kNoAttributePlaces;
    const char16_t* const end = tag.End() - 1;
    const char16_t* const textEnd = tag.textEnd;
    const char16_t* const text = m_strDoc.Through(0);
    const std::span<const AttributePlace> likely =
        before != nullptr ? before->places : std::span<const AttributePlace>();
    const auto place = [&](const char16_t* name, size_t nameLength, const char16_t* open,
                           const char16_t* close) {
        return AttributePlace{static_cast<uint32_t>(name - text), static_cast<uint32_t>(nameLength),
                              static_cast<uint32_t>(open + 1 - text),
                              static_cast<uint32_t>(close - open - 1)};
    };
    size_t count = 0;
    // The tag compared with the one listed before, from the "<" through each pair's opening
    // quote in turn: what compares equal reads as it read there (the element's name, the white
    // space, the attribute's name, "=" and the quote), so only the value is searched.
    const char16_t* p = tag.tag + 1;
    if (before != nullptr) {
        const char16_t* was = text + before->tag + 1;
        for (; count < likely.size() && count < capacity; ++count) {
            const AttributePlace& listed = likely[count];
            const size_t length = static_cast<size_t>(text + listed.value - was);
            if (static_cast<size_t>(textEnd - p) < length || !xml::SameCharacters(p, was, length))
                break;
            const char16_t* const open = p + length - 1;
            bool escaped;
            const char16_t* const close =
                FindValueClose<16>(open + 1, end, textEnd, *open, escaped);
            // A value with "&" reads back unescaped, which only the getters do.
            if (close == end || escaped)
                return kNoAttributePlaces;
            places[count] = place(p + (text + listed.name - was), listed.nameLength, open, close);
            p = close + 1;
            was = text + listed.value + listed.valueLength + 1;
        }
        // Then the same end of the tag: white space, perhaps "/", and the ">".
        const auto tail = static_cast<size_t>(text + before->tag + before->tagLength - was);
        if (count == likely.size() && static_cast<size_t>(tag.End() - p) == tail &&
            xml::SameCharacters(p, was, tail))
            return count;
    }
    // The rest pair by pair, after the element's name as the parser reads it.
    if (count == 0)
        p = UsualAttributeArea(tag)->first;
    for (;;) {
        // A likely name (it holds no character that ends a name) found at `p` before "=" ends
        // there as the scan would end it, without the scan on the way to the value.
        const auto nameEnd = [&](const char16_t* name) {
            if (count < likely.size()) {
                const size_t length = likely[count].nameLength;
                if (static_cast<size_t>(textEnd - name) > length && name[length] == '=' &&
                    xml::SameCharacters(name, text + likely[count].name, length))
                    return name + length;
            }
            return ScannedNameEnd(name);
        };
        UsualPair pair;
        switch (ReadUsualPair<16>(p, end, textEnd, pair, nameEnd)) {
        case UsualStep::Pair:
            break;
        case UsualStep::TagEnd:
            return count;
        case UsualStep::Other:
            return kNoAttributePlaces;
        }
        // A value with "&" reads back unescaped, which only the getters do.
        if (pair.escaped || count == capacity)
            return kNoAttributePlaces;
        places[count++] = place(pair.name, static_cast<size_t>(pair.nameEnd - pair.name),
                                pair.valueFirst, pair.close);
        p = pair.close + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Text content
// ---------------------------------------------------------------------------------------------

// In line in both of its callers: messages read their texts through DataViewAt.
[[gnu::always_inline]] inline std::optional<std::u16string_view>
CXmlDocument::ContentViewOf(const ElementRecord& r) const {
    // Markup or a reference in the content, or white space handling, leave it to GetDataAt.
    const int start = StartOf(r);
    const std::u16string_view text = m_strDoc.PrefixThrough(static_cast<size_t>(start + r.length));
    const char16_t* const element = text.data() + start;
    const char16_t* const first = element + r.StartTagLength();
    const char16_t* const end = element + r.length - r.EndTagLength();
    if (HandlesWhiteSpace(m_nDocFlags) ||
        xml::FindEitherBefore(first, end, text.data() + text.size(), u'<', u'&') != end)
        return std::nullopt;
    return std::u16string_view(first, static_cast<size_t>(end - first));
}

std::optional<std::u16string_view> CXmlDocument::DataViewAt(int pos) const {
    if (!IsLivePosition(pos))
        return std::u16string_view();
    const ElementRecord& r = m_elementIndex[pos];
    if (!HoldsOnlyContent(r))
        return std::u16string_view();
    return ContentViewOf(r);
}

std::u16string CXmlDocument::GetDataAt(int pos) const {
    std::u16string data;
    AppendDataAt(pos, data);
    return data;
}

std::u16string_view CXmlDocument::ReadContentOf(const ElementRecord& r,
                                                std::u16string& scratch) const {
    if (const auto view = ContentViewOf(r))
        return *view;
    scratch.clear();
    AppendContentOf(r, scratch);
    return scratch;
}

void CXmlDocument::AppendDataAt(int pos, std::u16string& data) const {
    if (!IsLivePosition(pos))
        return;
    const ElementRecord& r = m_elementIndex[pos];
    if (HoldsOnlyContent(r))
        AppendContentOf(r, data);
}

void CXmlDocument::AppendContentOf(const ElementRecord& r, std::u16string& data) const {
    const char16_t* content = TextThroughEnd(r) + StartOf(r) + r.StartTagLength();
    const size_t count = static_cast<size_t>(r.length - r.StartTagLength() - r.EndTagLength());
    if (xml::FindChar(content, content + count, u'<') == content + count) {
        xml::UnescapeTextTo(data, content, count, m_nDocFlags);
        return;
    }
    xml::CNodeScanner scanner(content, count);
    xml::ScannedNode node;
    while (scanner.ScanNode(node) != xml::kScanEnd) {
        if (node.kind == kNodeText) {
            xml::UnescapeTextTo(data, content + node.start, node.length, m_nDocFlags);
        } else if (node.kind == kNodeCdata) {
            // The inside of "<![CDATA[" ... "]]>".
            const size_t first = std::min<size_t>(9, node.length);
            const size_t last = node.length >= 12 ? node.length - 3 : first;
            data.append(content + node.start + first, last - first);
        }
    }
}
