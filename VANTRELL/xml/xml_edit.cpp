// CXmlDocument: edits in place (attributes, text content, adding and removing elements) and
// the index correction that keeps the element index exact after each of them.
#include "xml/xml_document.h"

#include "xml/xml_chars.h"
#include "xml/xml_escape.h"
#include "xml/xml_index.h"
#include "xml/xml_internal.h"
#include "xml/xml_scanner.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using xml::CElementIndex;
using xml::ElementRecord;

// ---------------------------------------------------------------------------------------------
// Index correction
// ---------------------------------------------------------------------------------------------

// After an edit that changed the text length by `delta` inside `container`: every element from
// `firstAfter` on in document order (all of them start after the edited range) moves by
// `delta`, and `container` and its ancestors up to the document record grow by it. The records
// the edit wrote hold their starts as they are, ahead of `firstAfter`.
inline void CXmlDocument::CorrectIndex(int container, int firstAfter, int delta) {
    if (delta != 0)
        GrowAncestors(container, delta);
    MoveFollowing(firstAfter, delta);
}

// CorrectIndex for an edit after which the first element to move is the one after the subtree
// of `container`: found on the walk up that grows the ancestors.
inline void CXmlDocument::CorrectIndexAfter(int container, int delta) {
    MoveFollowing(delta != 0 ? GrowAncestors(container, delta)
                             : xml::NextAfterSubtree(m_elementIndex, container),
                  delta);
}

// `container` and its ancestors up to the document record grow by `delta`; returns the element
// after the subtree of `container` in document order (0 after the last).
inline int CXmlDocument::GrowAncestors(int container, int delta) {
    CElementIndex& index = m_elementIndex;
    int after = 0;
    for (int pos = container; pos != 0;) {
        xml::ElementRecord& r = index[pos];
        r.length += delta;
        if (after == 0)
            after = r.next;
        pos = r.parent;
    }
    index[0].length += delta;
    return after;
}

// Every element from `first` on in document order moves by `delta`: the pending shift's point
// moves to `first`, and the shift grows by `delta`.
inline void CXmlDocument::MoveFollowing(int first, int delta) {
    // Mostly an edit at the end, or next to the one before: the point stays.
    if (first != m_iPosShifted)
        MoveShiftPoint(first);
    m_nShift = first != 0 ? m_nShift + delta : 0;
}

// Makes `first` (0: none) the first element that carries the pending shift, correcting the
// records between it and the old point: those the point passes going forward take the shift
// into their stored start, those it passes going back give it out of theirs. Records that an
// edit wrote since the point was set hold their starts as they are and carry no shift; they lie
// ahead of `first`, so that only a forward pass meets them. Costs the number of elements
// between the two points.
void CXmlDocument::MoveShiftPoint(int first) {
    const int old = m_iPosShifted;
    if (first == old)
        return;
    CElementIndex& index = m_elementIndex;
    // Both points lie after the last edit's range (or at the end), where starts compare as they
    // stood before it; no two elements start at the same offset.
    if (old != 0 && (first == 0 || StartOf(index[old]) < StartOf(index[first]))) {
        for (int pos = old; pos != first; pos = xml::NextInDocumentOrder(index, pos)) {
            ElementRecord& r = index[pos];
            if (r.Has(kRecordShiftPending)) {
                r.storedStart += m_nShift;
                r.level &= ~kRecordShiftPending;
            }
        }
    } else {
        for (int pos = first; pos != old; pos = xml::NextInDocumentOrder(index, pos)) {
            ElementRecord& r = index[pos];
            r.storedStart -= m_nShift;
            r.level |= kRecordShiftPending;
        }
    }
    m_iPosShifted = first;
}

bool CXmlDocument::FitsTextLimit(size_t removed, size_t inserted) const {
    return inserted <= removed || inserted - removed <= kMaxTextLength - m_strDoc.size();
}

// Room for a text of `size` characters, growing geometrically from a few hundred, so that
// building a message takes one allocation rather than one per edit (as the edits grow it).
void CXmlDocument::GrowText(size_t size) {
    m_strDoc.String().reserve(std::max({size, 2 * m_strDoc.capacity(), size_t{256}}));
}

// ---------------------------------------------------------------------------------------------
// Writing into the text
// ---------------------------------------------------------------------------------------------

namespace xml {

/// Writes the pieces of an edit one after another into the room made for them in the text.
class CTextWriter {
public:
    explicit CTextWriter(char16_t* out) : m_out(out) {}
    CTextWriter& operator<<(char16_t c) {
        *m_out++ = c;
        return *this;
    }
    /// A name up to its terminating NUL (names are short: one pass, no length first).
    CTextWriter& Name(const char16_t* name) {
        while (*name != 0)
            *m_out++ = *name++;
        return *this;
    }
    /// Markup, copied as a piece of known length.
    template <size_t size> CTextWriter& operator<<(const char16_t (&markup)[size]) {
        std::memcpy(m_out, markup, (size - 1) * sizeof(char16_t));
        m_out += size - 1;
        return *this;
    }
    // Pieces are names, values and markup of a few characters: up to 16 of them are copied
    // inline, as two copies of a fixed size that overlap in the middle.
    [[gnu::always_inline]] CTextWriter& operator<<(std::u16string_view piece) {
        const char16_t* from = piece.data();
        const size_t n = piece.size();
        if (n > 16)
            std::char_traits<char16_t>::copy(m_out, from, n);
        else if (n >= 8)
            CopyOverlapping<8>(from, n);
        else if (n >= 4)
            CopyOverlapping<4>(from, n);
        else if (n >= 2)
            CopyOverlapping<2>(from, n);
        else if (n == 1)
            *m_out = *from;
        m_out += n;
        return *this;
    }

private:
    char16_t* m_out;

    /// Copies `n` characters, chunk <= n <= 2 * chunk, as the first and the last `chunk`.
    template <size_t chunk> void CopyOverlapping(const char16_t* from, size_t n) {
        char16_t head[chunk], tail[chunk];
        std::memcpy(head, from, sizeof head);
        std::memcpy(tail, from + n - chunk, sizeof tail);
        std::memcpy(m_out, head, sizeof head);
        std::memcpy(m_out + n - chunk, tail, sizeof tail);
    }
};

} // namespace xml

using xml::CTextWriter;

// Edits write their arguments straight into the text: one that points into the text itself
// would move under the writing, so the edit is then made from copies.
bool CXmlDocument::InText(const char16_t* p) const {
    return p != nullptr && m_strDoc.Holds(p);
}

// Replaces the `removed` characters at `offset` by room for `inserted` ones, for the caller to
// write, and returns where it begins. m_strDoc.Reserve has made the room before, so that nothing
// is allocated.
char16_t* CXmlDocument::MakeRoom(size_t offset, size_t removed, size_t inserted) {
    CountTextChange();
    return m_strDoc.Replace(offset, removed, inserted);
}

// The offset of the first character from `from` on that is not white space (or the text's
// length), read where it lies, so that the gap stays where it is.
size_t CXmlDocument::WhiteSpaceEnd(size_t from) const {
    const size_t length = m_strDoc.size();
    while (from != length && xml::IsWhite(m_strDoc[from]))
        ++from;
    return from;
}

// `value` (null: empty) as an edit writes it: escaped with `escapeFlags`, or with `cdata` as
// CDATA sections. Most values are written as they stand; the others are composed in the scratch
// text.
inline std::u16string_view CXmlDocument::WrittenValue(const char16_t* value, unsigned escapeFlags,
                                                      bool cdata) {
    if (value == nullptr)
        value = u"";
    if (!cdata) {
        const size_t length = xml::UnescapedLength(value, escapeFlags);
        if (length != std::u16string_view::npos)
            return {value, length};
    }
    return ComposedValue(value, escapeFlags, cdata);
}

std::u16string_view CXmlDocument::ComposedValue(const char16_t* value, unsigned escapeFlags,
                                                bool cdata) {
    m_strEdit.clear();
    if (cdata)
        xml::WrapCdataTo(m_strEdit, value);
    else
        xml::EscapeTextTo(m_strEdit, value, escapeFlags);
    return m_strEdit;
}

// ---------------------------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------------------------

namespace {

/// The length of `name` when it is a name that every reader of a tag (parser, attribute scan,
/// name compare) reads alike, else 0; one pass, which also finds the terminating NUL.
size_t PlainAsciiNameLength(const char16_t* name) {
    if (!xml::IsPlainNameStart(name[0]))
        return 0;
    const char16_t* end = name + 1;
    while (xml::IsPlainNameCharacter(*end))
        ++end;
    return *end == 0 ? static_cast<size_t>(end - name) : 0;
}

/// Whether the plain name `a` and the name `b` are the same as NamesEqual compares them: letters
/// without regard to ASCII case when `ignoreCase`. `a` holds no NUL, so that the compare stops at
/// the end of `b` at the latest.
bool SamePlainName(std::u16string_view a, const char16_t* b, bool ignoreCase) {
    const auto fold = [](char16_t c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c;
    };
    size_t i = 0;
    if (ignoreCase) {
        while (i < a.size() && fold(a[i]) == fold(b[i]))
            ++i;
    } else {
        while (i < a.size() && a[i] == b[i])
            ++i;
    }
    return i == a.size() && b[i] == 0;
}

/// A value that attribute escaping copies unchanged and every reader reads alike.
bool IsPlainAsciiValue(std::u16string_view value) {
    for (char16_t c : value)
        if (!xml::IsPlainNameCharacter(c))
            return false;
    return true;
}

/// The end of the element's name in the start tag at `tag`, as the parser reads it: at white
/// space, "/" or ">". A record's start tag ends in ">", so the scan needs no bound; names are
/// short, so it goes one character a step.
const char16_t* TagNameEnd(const char16_t* tag) {
    const char16_t* p = tag + 1;
    while (!xml::Is(*p, xml::kCharScanNameEnd))
        ++p;
    return p;
}

/// What ReadWrittenTag finds.
enum class WrittenTag { Found, Absent, Other };

/// ASCII characters that the attribute scan reads as part of a name token, quotes aside.
constexpr auto kTokenCharacters = [] {
    std::array<bool, 128> table{};
    for (unsigned c = 0; c < 128; ++c)
        table[c] = !(xml::detail::ClassOf(c) & xml::kCharTokenEnd) && c != '"' && c != '\'';
    return table;
}();

/// The attribute scan of a start tag laid out as the edits write them: "<", the element's name,
/// pairs ` name="value"` (one space before each; a name of ASCII token characters; "=" and '"'
/// right after it; a value without '"'), then ">", "/>" or " />". Reads the tag [tag, tagEnd)
/// as ScanAttributes reads it, or says Other for a tag of any other layout. Found: the value
/// token is [valueStart, valueEnd); Absent: a new attribute goes at scanEnd.
WrittenTag ReadWrittenTag(const char16_t* tag, const char16_t* tagEnd, std::u16string_view name,
                          const char16_t*& valueStart, const char16_t*& valueEnd,
                          const char16_t*& scanEnd) {
    const char16_t* const end = tagEnd - 1; // the closing ">"
    const char16_t* p = TagNameEnd(tag);
    for (;;) {
        scanEnd = p;
        if (p == end || (*p == '/' && p + 1 == end))
            return WrittenTag::Absent;
        if (*p++ != ' ')
            return WrittenTag::Other;
        if (p == end || (*p == '/' && p + 1 == end))
            return WrittenTag::Absent;
        const char16_t* const nameFirst = p;
        while (*p < 128 && kTokenCharacters[*p])
            ++p; // stops at the closing ">" at the latest
        if (p == nameFirst || end - p < 2 || p[0] != '=' || p[1] != '"')
            return WrittenTag::Other;
        const char16_t* const quote = p + 1;
        p = xml::FindChar(quote + 1, end, u'"');
        if (p == end)
            return WrittenTag::Other;
        ++p;
        if (static_cast<size_t>(quote - 1 - nameFirst) == name.size() &&
            xml::SameCharacters(nameFirst, name.data(), name.size())) {
            valueStart = quote;
            valueEnd = scanEnd = p;
            return WrittenTag::Found;
        }
    }
}

/// ASCII characters of attribute names that the parser and the attribute scan read alike as part
/// of one name token in any tag (characters above 127 are read so too).
constexpr auto kPlainAttributeNameCharacters = [] {
    std::array<bool, 128> table{};
    for (unsigned c = 1; c < 128; ++c)
        table[c] = kTokenCharacters[c] && c != '<';
    return table;
}();

/// The attribute name `name`, with whether the parser and the attribute scan read it alike as
/// one name token in any tag: the plain characters in one pass, which stops at the NUL.
std::u16string_view AttributeName(const char16_t* name, bool& plain) {
    const char16_t* end = name;
    while (*end >= 128 || kPlainAttributeNameCharacters[*end])
        ++end;
    plain = end != name && *end == 0;
    while (*end != 0)
        ++end;
    return {name, static_cast<size_t>(end - name)};
}

} // namespace

bool CXmlDocument::SetAttributeAt(int pos, const char16_t* name, const char16_t* value) {
    if ((m_nDocFlags & kDocFileRead) || pos == 0 || m_nNodeType != kNodeElement ||
        name == nullptr || !IsLivePosition(pos))
        return false;
    if (InText(name) || InText(value)) {
        const std::u16string nameCopy(name), valueCopy(value ? value : u"");
        return SetAttributeAt(pos, nameCopy.c_str(), value ? valueCopy.c_str() : nullptr);
    }
    ElementRecord& r = m_elementIndex[pos];
    bool plainName = false;
    const std::u16string_view attribute = AttributeName(name, plainName);
    AttributeSpan span;
    const bool found = FindAttribute(pos, attribute, span);

    // What goes in: the old value token (quotes included) becomes a double-quoted value; an
    // attribute written without a value gets one; a new one goes after the last token.
    AttributeEdit edit{span.scanEnd, 0, attribute.size() + 2, attribute, {}, 0};
    if (found && !span.bare) {
        edit.offset = span.valueStart;
        edit.removed = span.valueEnd - span.valueStart;
        edit.lead = 0;
    } else if (found) {
        edit.offset = span.valueEnd;
        edit.lead = 1;
    }
    edit.value = WrittenValue(value, xml::kEscapeAttribute, false);
    edit.inserted = edit.lead + edit.value.size() + 2;
    const int delta = static_cast<int>(edit.inserted) - static_cast<int>(edit.removed);
    if (!FitsTextLimit(edit.removed, edit.inserted) ||
        static_cast<int64_t>(r.StartTagLength()) + delta > kMaxStartTagLength)
        return false;
    if (span.plain && plainName) {
        WriteAttribute(edit);
        r.SetStartTagLength(r.StartTagLength() + delta);
    } else if (!WriteAttributeReadBack(pos, edit)) {
        return false;
    }
    if (r.firstChild != 0)
        CorrectIndex(pos, r.firstChild, delta);
    else
        CorrectIndexAfter(pos, delta);
    m_nDocFlags |= kDocModified;
    return true;
}

[[gnu::always_inline]] inline void CXmlDocument::WriteAttribute(const AttributeEdit& edit) {
    m_strDoc.Reserve(edit.offset, edit.removed, edit.inserted);
    CTextWriter out(MakeRoom(edit.offset, edit.removed, edit.inserted));
    if (edit.lead > 1)
        out << u' ' << edit.name;
    if (edit.lead > 0)
        out << u'=';
    out << u'"' << edit.value << u'"';
}

// Odd tags ("<a x=/>", "<a '>") read differently in the parser and the attribute scan: there the
// edit is read back, and taken back when the parser would read another tag or the scan would not
// find the attribute where it was written.
bool CXmlDocument::WriteAttributeReadBack(int pos, const AttributeEdit& edit) {
    ElementRecord& r = m_elementIndex[pos];
    const std::u16string old = m_strDoc.substr(edit.offset, edit.removed);
    const size_t nameLength = ScannerNameLength(pos);
    const int oldStartTag = r.StartTagLength();
    WriteAttribute(edit);
    r.SetStartTagLength(oldStartTag + static_cast<int>(edit.inserted) -
                        static_cast<int>(edit.removed));
    AttributeSpan readBack;
    if (StartTagReadsBack(pos, nameLength, oldStartTag == r.length && !r.Has(kRecordUnended)) &&
        ScanAttributes(pos, edit.name, readBack) && !readBack.bare &&
        readBack.valueStart == edit.offset + edit.lead)
        return true;
    CountTextChange();
    m_strDoc.String().replace(edit.offset, edit.inserted, old);
    r.SetStartTagLength(oldStartTag);
    return false;
}

// ScanAttributes, with a shortcut through the tags laid out as the edits write them.
inline bool CXmlDocument::FindAttribute(int pos, std::u16string_view name,
                                        AttributeSpan& span) const {
    if (m_nDocFlags & kDocIgnoreCase)
        return ScanAttributes(pos, name, span);
    const ElementRecord& r = m_elementIndex[pos];
    const char16_t* const tag = TextThroughTag(r) + StartOf(r);
    const char16_t *valueStart = nullptr, *valueEnd = nullptr, *scanEnd = nullptr;
    const WrittenTag read =
        ReadWrittenTag(tag, tag + r.StartTagLength(), name, valueStart, valueEnd, scanEnd);
    if (read == WrittenTag::Other)
        return ScanAttributes(pos, name, span);
    span = read == WrittenTag::Found
               ? AttributeSpan{At(valueStart), At(valueEnd), false, At(scanEnd), true}
               : AttributeSpan{0, 0, false, At(scanEnd), true};
#if !defined(NDEBUG) || defined(VANTRELL_XML_CHECK_SHORTCUTS)
    // Debug and fuzz builds read every such tag both ways, so that tests and fuzzing prove the
    // shortcut.
    AttributeSpan full;
    if (ScanAttributes(pos, name, full) != (read == WrittenTag::Found) ||
        full.valueStart != span.valueStart || full.valueEnd != span.valueEnd ||
        full.bare != span.bare || full.scanEnd != span.scanEnd || full.plain != span.plain)
        std::abort();
#endif
    return read == WrittenTag::Found;
}

// True when the parser reads the start tag of `pos` (as long as its record says) as a start tag
// of that length with a name of `nameLength` characters, empty or not as `empty` says.
bool CXmlDocument::StartTagReadsBack(int pos, size_t nameLength, bool empty) const {
    const ElementRecord& r = m_elementIndex[pos];
    xml::CNodeScanner scanner(m_strDoc.data(), m_strDoc.size());
    scanner.SetOffset(static_cast<size_t>(StartOf(r)));
    xml::ScannedNode node;
    return scanner.ScanMarkup(node) == kNodeElement &&
           node.length == static_cast<size_t>(r.StartTagLength()) && node.empty == empty &&
           node.nameEnd - node.nameStart == nameLength;
}

bool CXmlDocument::SetAttributeNumber(int pos, const char16_t* name, int32_t value) {
    // The decimal digits, written backwards from the terminating NUL.
    char16_t text[12];
    char16_t* first = text + 11;
    *first = u'\0';
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0)
        magnitude = 0u - magnitude;
    do {
        *--first = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--first = u'-';
    return SetAttributeAt(pos, name, first);
}

// ---------------------------------------------------------------------------------------------
// Placing new text in a parent
// ---------------------------------------------------------------------------------------------

// Where new text (an element with its line break, or an element's new content) goes into
// `parent` next to `sibling`, by the add flags: the range to replace, what stands before the new
// text ("", "\r\n", ">", ">\r\n") and whether the parent's end tag follows it, and the
// parent's tag lengths afterwards. False when the placement would not read back.
inline bool CXmlDocument::PlanPlacement(int parent, int sibling, unsigned flags,
                                        Placement& plan) const {
    const CElementIndex& index = m_elementIndex;
    const ElementRecord& p = index[parent];
    const size_t length = m_strDoc.size();
    const bool atDocument = parent == 0;
    const size_t contentStart =
        atDocument ? 0 : static_cast<size_t>(StartOf(p) + p.StartTagLength());
    const size_t contentEnd =
        atDocument ? length : static_cast<size_t>(EndOf(p) - p.EndTagLength());
    const bool parentEmpty = !atDocument && p.StartTagLength() == p.length;
    const bool noBreak = (flags & kAddNoLineBreak) != 0;

    plan = Placement{};
    plan.parentStartTag = p.StartTagLength();
    plan.parentEndTag = p.EndTagLength();
    if (parentEmpty) {
        // "<p/>" loses its "/", an unended "<p>" gets its end tag before the ">".
        const char16_t* const tag = TextThroughTag(p) + StartOf(p);
        const size_t nameLength = static_cast<size_t>(TagNameEnd(tag) - (tag + 1));
        if (nameLength + 3 > static_cast<size_t>(kMaxEndTagLength))
            return false;
        const bool unended = p.Has(kRecordUnended);
        // Without its last "/", "<p//>" would still read as an empty tag.
        if (!unended && tag[p.StartTagLength() - 3] == '/')
            return false;
        plan.offset = contentStart - (unended ? 1 : 2);
        plan.removed = unended ? 0 : 1;
        plan.prefix = noBreak ? u">" : u">\r\n";
        plan.closeParent = nameLength;
        plan.parentStartTag = p.StartTagLength() - (unended ? 0 : 1);
        plan.parentEndTag = static_cast<int>(nameLength) + 3;
        plan.endsUnended = unended;
        return true;
    }
    if (flags & kAddReplaceContent) {
        plan.offset = contentStart;
        plan.removed = contentEnd - contentStart;
        return true;
    }
    if (!atDocument && contentStart == contentEnd) {
        plan.offset = contentStart;
        plan.prefix = noBreak ? u"" : u"\r\n";
        return true;
    }
    size_t offset = 0;
    if (sibling != 0)
        offset = static_cast<size_t>(StartOf(index[sibling])) +
                 ((flags & kAddBefore) ? 0 : static_cast<size_t>(index[sibling].length));
    else
        offset = (flags & kAddBefore) ? contentStart : contentEnd;
    if (!noBreak) {
        // Keep the line break after the previous element ahead of the new one.
        const size_t q = WhiteSpaceEnd(offset);
        if (q == length || m_strDoc[q] == '<')
            offset = q;
    }
    if (offset == length && length != 0 && TextEndsOpen())
        return false;
    plan.offset = offset;
    return true;
}

// The characters of the parent's new end tag when the plan gives the parent one: "</" and its
// name (the ">" that ended its empty tag stays after the new text).
size_t CXmlDocument::ParentEndTagSize(const Placement& plan) {
    return plan.closeParent == 0 ? 0 : plan.closeParent + 2;
}

// Writes that end tag; the parent's name stands before the edited range, where it stays.
inline void CXmlDocument::WriteParentEndTag(const Placement& plan, int parent,
                                            CTextWriter& out) const {
    if (plan.closeParent == 0)
        return;
    const ElementRecord& p = m_elementIndex[parent];
    const char16_t* name = TextThroughTag(p) + StartOf(p) + 1;
    out << u"</" << std::u16string_view(name, plan.closeParent);
}

// True when the text ends inside a construct that text appended to it would join (the new text
// would become part of an unterminated tag or comment when the text is read again).
bool CXmlDocument::TextEndsOpen() const {
    const CElementIndex& index = m_elementIndex;
    const int first = index[0].firstChild;
    // No element starts after the last top-level one ends.
    xml::CNodeScanner scanner(m_strDoc.data(), m_strDoc.size());
    scanner.SetOffset(first ? static_cast<size_t>(EndOf(index[index[first].previous])) : 0);
    xml::ScannedNode node;
    while (scanner.ScanNode(node) != xml::kScanEnd)
        if (node.kind == xml::kScanError && node.open)
            return true;
    return false;
}

// True when an end tag named `name` stands in [from, to): it could close an unended element
// put before it.
bool CXmlDocument::EndTagFollows(size_t from, size_t to, std::u16string_view name) const {
    xml::CNodeScanner scanner(m_strDoc.data(), to);
    scanner.SetOffset(from);
    xml::ScannedNode node;
    for (;;) {
        scanner.SkipText();
        if (scanner.AtEnd())
            return false;
        if (scanner.ScanMarkup(node) == xml::kScanEndTag &&
            std::u16string_view(m_strDoc).substr(node.nameStart, node.nameEnd - node.nameStart) ==
                name)
            return true;
    }
}

// ---------------------------------------------------------------------------------------------
// Links
// ---------------------------------------------------------------------------------------------

inline void CXmlDocument::LinkElement(int parent, int sibling, int pos, bool before) {
    CElementIndex& index = m_elementIndex;
    ElementRecord& r = index[pos];
    ElementRecord& p = index[parent];
    if (p.firstChild == 0) {
        p.firstChild = pos;
        r.level |= kRecordFirstChild;
        r.previous = pos;
        r.next = 0;
        return;
    }
    if (sibling == 0)
        sibling = before ? p.firstChild : index[p.firstChild].previous;
    ElementRecord& s = index[sibling];
    if (before) {
        r.next = sibling;
        r.previous = s.previous;
        if (s.Has(kRecordFirstChild)) {
            s.level &= ~kRecordFirstChild;
            r.level |= kRecordFirstChild;
            p.firstChild = pos;
        } else {
            index[s.previous].next = pos;
        }
        s.previous = pos;
    } else {
        r.next = s.next;
        r.previous = sibling;
        s.next = pos;
        if (r.next != 0)
            index[r.next].previous = pos;
        else
            index[p.firstChild].previous = pos;
    }
}

void CXmlDocument::UnlinkElement(int pos) {
    CElementIndex& index = m_elementIndex;
    ElementRecord& r = index[pos];
    ElementRecord& p = index[r.parent];
    if (r.Has(kRecordFirstChild)) {
        p.firstChild = r.next;
        if (r.next != 0) {
            index[r.next].level |= kRecordFirstChild;
            index[r.next].previous = r.previous;
        }
    } else {
        index[r.previous].next = r.next;
        if (r.next != 0)
            index[r.next].previous = r.previous;
        else
            index[p.firstChild].previous = r.previous;
    }
    r.level &= ~kRecordFirstChild;
}

// Puts the record at `pos` first on the free chain.
inline void CXmlDocument::ReleaseRecord(int pos) {
    ElementRecord& r = m_elementIndex[pos];
    r.level |= kRecordReleased;
    r.next = m_iPosFree;
    m_iPosFree = pos;
}

// Puts `pos` and its descendants on the free chain, the walk order kept in the previous-sibling
// fields first so that the walk never reads a next-sibling field it already overwrote.
void CXmlDocument::ReleaseSubtree(int pos) {
    CElementIndex& index = m_elementIndex;
    if (index[pos].firstChild == 0) {
        // A leaf ends the walk at once (its previous-sibling field as the walk leaves it).
        index[pos].previous = 0;
        ReleaseRecord(pos);
        return;
    }
    for (int c = pos; c != 0;) {
        int next = index[c].firstChild;
        if (next == 0) {
            for (int up = c; up != pos; up = index[up].parent) {
                if (index[up].next != 0) {
                    next = index[up].next;
                    break;
                }
            }
        }
        index[c].previous = next;
        c = next;
    }
    for (int c = pos; c != 0;) {
        const int next = index[c].previous;
        ReleaseRecord(c);
        c = next;
    }
}

void CXmlDocument::ReleaseChildren(int parent) {
    CElementIndex& index = m_elementIndex;
    while (index[parent].firstChild != 0) {
        const int child = index[parent].firstChild;
        UnlinkElement(child);
        ReleaseSubtree(child);
    }
    DropReleasedSavedPositions();
}

// ---------------------------------------------------------------------------------------------
// Adding, replacing and removing
// ---------------------------------------------------------------------------------------------

bool CXmlDocument::SetDataAt(int pos, const char16_t* value) {
    if (((m_nDocFlags & (kDocFileRead | kDocFileWrite)) && !FileModeAcceptsData(pos)) || pos == 0 ||
        !IsLivePosition(pos) || m_elementIndex[pos].firstChild != 0)
        return false;
    if (InText(value))
        return SetDataAt(pos, std::u16string(value).c_str());
    Placement plan;
    if (!PlanPlacement(pos, 0, kAddReplaceContent | kAddNoLineBreak, plan))
        return false;
    const std::u16string_view written = WrittenValue(value, 0, false);
    const size_t inserted = plan.prefix.size() + written.size() + ParentEndTagSize(plan);
    if (!FitsTextLimit(plan.removed, inserted))
        return false;
    m_strDoc.Reserve(plan.offset, plan.removed, inserted);
    CTextWriter out(MakeRoom(plan.offset, plan.removed, inserted));
    out << plan.prefix << written;
    WriteParentEndTag(plan, pos, out);
    ElementRecord& r = m_elementIndex[pos];
    r.SetTagLengths(plan.parentStartTag, plan.parentEndTag);
    r.level &= ~(kRecordContentError | kRecordUnended);
    CorrectIndexAfter(pos, static_cast<int>(inserted) - static_cast<int>(plan.removed));
    m_nDocFlags |= kDocModified;
    return true;
}

bool CXmlDocument::AddElementWithAttributes(const char16_t* name, const char16_t* value,
                                            const AttributeText* attributes, size_t count,
                                            unsigned flags) {
    const size_t nameLength = name != nullptr ? PlainAsciiNameLength(name) : 0;
    if (IsFileModeOpen() || nameLength == 0)
        return false;
    const bool ignoreCase = (m_nDocFlags & kDocIgnoreCase) != 0;
    size_t attributesLength = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::u16string_view attribute(attributes[i].name,
                                            PlainAsciiNameLength(attributes[i].name));
        if (attribute.empty() || !IsPlainAsciiValue(attributes[i].value))
            return false;
        // A repeated name would be replaced, not added, by the second SetAttributeAt.
        for (size_t j = 0; j < i; ++j)
            if (SamePlainName(attribute, attributes[j].name, ignoreCase))
                return false;
        attributesLength += attribute.size() + attributes[i].value.size() + 4;
    }
    return AddElement({name, nameLength}, value, flags, {attributes, count, attributesLength});
}

bool CXmlDocument::AddElementEx(const char16_t* name, const char16_t* value, unsigned flags) {
    if (m_nDocFlags & (kDocFileRead | kDocFileWrite))
        return FileModeAddElement(name, value, flags);
    return name != nullptr && AddElement(name, value, flags, {});
}

// AddElementEx in memory; with `attributes` (names and values plain) the new start tag carries
// them as SetAttributeAt would append them one by one: right after the name.
bool CXmlDocument::AddElement(std::u16string_view tagName, const char16_t* value, unsigned flags,
                              const NewAttributes& attributes) {
    // The message layer adds its elements as the last child of the main element, and a message
    // is built by adding elements as the last child of the parent position: those adds are made
    // by copies of the steps compiled for just their flags.
    if (flags == kAddAsChild && m_iPosChild == 0)
        return AddElementPlaced<kAddAsChild>(tagName, value, flags, attributes);
    if (flags == 0 && m_iPos == 0)
        return AddElementPlaced<0>(tagName, value, flags, attributes);
    return AddElementPlaced<kAnyFlags>(tagName, value, flags, attributes);
}

// The steps of AddElement. `knownFlags` other than kAnyFlags: the flags are these and the
// element goes after the last child of its parent (there is no child position for kAddAsChild,
// no main position for 0).
template <unsigned knownFlags>
inline bool CXmlDocument::AddElementPlaced(std::u16string_view tagName, const char16_t* value,
                                           unsigned flags, const NewAttributes& attributes) {
    constexpr bool asLastChild = knownFlags != kAnyFlags;
    if constexpr (asLastChild)
        flags = knownFlags;
    const bool asChild = (flags & kAddAsChild) != 0;
    const bool hasValue = value != nullptr && *value != 0;
    if ((asChild && m_iPos == 0) || ((flags & kAddStartTagOnly) && hasValue))
        return false;
    bool argumentsInText = InText(tagName.data()) || InText(value);
    for (size_t i = 0; i < attributes.count && !argumentsInText; ++i)
        argumentsInText =
            InText(attributes.list[i].name) || InText(attributes.list[i].value.data());
    if (argumentsInText)
        return AddElementFromCopies(tagName, value, flags, attributes);
    const int parent = asChild ? m_iPos : m_iPosParent;
    const int sibling = asLastChild ? 0 : asChild ? m_iPosChild : m_iPos;
    CElementIndex& index = m_elementIndex;
    if ((parent != 0 && !IsLivePosition(parent)) ||
        (sibling != 0 && (!IsLivePosition(sibling) || index[sibling].parent != parent)))
        return false;
    const int level = parent ? index[parent].Level() + 1 : 0;
    if (level > kMaxLevel || tagName.size() + 3 > static_cast<size_t>(kMaxEndTagLength))
        return false;
    // An unended element inside one of its name would take that element's end tag as its own
    // when the text is read again.
    if (flags & kAddStartTagOnly)
        for (int a = parent; a != 0; a = index[a].parent)
            if (std::u16string_view(m_strDoc).substr(StartOf(index[a]) + 1, ScannerNameLength(a)) ==
                tagName)
                return false;
    Placement plan;
    if (!PlanPlacement(parent, sibling, flags, plan))
        return false;

    // The text to put in: what the placement puts before the element, the element (its
    // attributes right after the name), its line break, and the parent's end tag when the
    // parent gets one.
    const std::u16string_view content =
        hasValue ? WrittenValue(value, 0, (flags & kAddCdata) != 0) : std::u16string_view();
    // A start tag ends in ">" before a value or as an unended element, else in "/>" or " />".
    const bool closed = hasValue || (flags & kAddStartTagOnly);
    const bool spaceBeforeSlash = !closed && (flags & kAddSpaceBeforeSlash);
    const size_t startTag = 1 + tagName.size() + attributes.length +
                            (closed             ? 1
                             : spaceBeforeSlash ? 3
                                                : 2);
    if (startTag > static_cast<size_t>(kMaxStartTagLength))
        return false;
    const size_t endTag = hasValue ? tagName.size() + 3 : 0;
    const size_t elementLength = startTag + content.size() + endTag;
    const bool lineBreak = !(flags & kAddNoLineBreak);
    const size_t inserted =
        plan.prefix.size() + elementLength + (lineBreak ? 2 : 0) + ParentEndTagSize(plan);
    if (!FitsTextLimit(plan.removed, inserted))
        return false;
    if (flags & kAddStartTagOnly) {
        const ElementRecord& p = index[parent];
        const size_t scopeEnd =
            parent ? static_cast<size_t>(EndOf(p) - p.EndTagLength()) : m_strDoc.size();
        if (plan.offset + plan.removed < scopeEnd &&
            EndTagFollows(plan.offset + plan.removed, scopeEnd, tagName))
            return false;
    }
    // Everything that can fail to allocate comes before the first change.
    m_strDoc.Reserve(plan.offset, plan.removed, inserted);
    const int pos = AllocatePosition();
    if (pos == 0)
        return false;
    if (flags & kAddReplaceContent) {
        // The pending shift's point goes past the children before they are released.
        MoveShiftPoint(xml::NextAfterSubtree(index, parent));
        ReleaseChildren(parent);
    }
    CTextWriter out(MakeRoom(plan.offset, plan.removed, inserted));
    out << plan.prefix << u'<' << tagName;
    for (size_t i = 0; i < attributes.count; ++i) {
        out << u' ';
        out.Name(attributes.list[i].name) << u"=\"" << attributes.list[i].value << u'"';
    }
    if (closed)
        out << u'>';
    else if (spaceBeforeSlash)
        out << u" />";
    else
        out << u"/>";
    if (hasValue)
        out << content << u"</" << tagName << u'>';
    if (lineBreak)
        out << u"\r\n";
    WriteParentEndTag(plan, parent, out);

    ElementRecord& p = index[parent];
    if (parent != 0) {
        p.SetTagLengths(plan.parentStartTag, plan.parentEndTag);
        if (plan.endsUnended)
            p.level &= ~kRecordUnended;
    }
    ElementRecord& r = index[pos];
    r.storedStart = static_cast<int32_t>(plan.offset + plan.prefix.size());
    r.length = static_cast<int32_t>(elementLength);
    r.SetTagLengths(static_cast<int>(startTag), static_cast<int>(endTag));
    r.level = static_cast<uint32_t>(level) | ((flags & kAddStartTagOnly) ? kRecordUnended : 0);
    r.parent = parent;
    r.firstChild = 0;
    LinkElement(parent, (flags & kAddReplaceContent) ? 0 : sibling, pos, (flags & kAddBefore) != 0);
    const int delta = static_cast<int>(inserted) - static_cast<int>(plan.removed);
    if (r.next != 0)
        CorrectIndex(parent, r.next, delta);
    else
        CorrectIndexAfter(parent, delta);
    if (flags & kAddStartTagOnly)
        index[0].level |= kRecordNotWellFormed;
    m_nDocFlags |= kDocModified;

    if (asChild) {
        m_iPosChild = pos;
    } else {
        m_iPosParent = parent;
        m_iPos = pos;
        m_iPosChild = 0;
    }
    m_nNodeType = kNodeElement;
    m_nNodeOffset = m_nNodeLength = 0;
    return true;
}

// AddElement with copies of its arguments (see InText).
bool CXmlDocument::AddElementFromCopies(std::u16string_view name, const char16_t* value,
                                        unsigned flags, const NewAttributes& attributes) {
    const std::u16string nameCopy(name), valueCopy(value ? value : u"");
    std::vector<std::u16string> texts; // the name and value of each attribute
    texts.reserve(2 * attributes.count);
    std::vector<AttributeText> copies;
    for (size_t i = 0; i < attributes.count; ++i) {
        const std::u16string& attribute = texts.emplace_back(attributes.list[i].name);
        copies.push_back({attribute.c_str(), texts.emplace_back(attributes.list[i].value)});
    }
    return AddElement(nameCopy, value ? valueCopy.c_str() : nullptr, flags,
                      {copies.data(), attributes.count, attributes.length});
}

// True when the node right before the element at `pos` is an error node that stopped at the
// element's "<" and would run on into the text after the element once the element is gone.
bool CXmlDocument::JoinsAcross(int pos) const {
    const CElementIndex& index = m_elementIndex;
    const ElementRecord& r = index[pos];
    const auto start = static_cast<size_t>(StartOf(r));
    // The text up to the element in place: the removal moves the gap there anyway.
    const char16_t* const text = m_strDoc.Through(start);
    if (start == 0 || text[start - 1] == '>')
        return false;
    // Scan from the last node boundary known before the element.
    size_t from = 0;
    if (!r.Has(kRecordFirstChild))
        from = static_cast<size_t>(EndOf(index[r.previous]));
    else if (r.parent != 0)
        from = static_cast<size_t>(StartOf(index[r.parent]) + index[r.parent].StartTagLength());
    // Only markup makes an error node: text alone (mostly a line break) joins nothing.
    size_t markup = start;
    while (markup != from && text[markup - 1] != '<')
        --markup;
    if (markup == from)
        return false;
    xml::CNodeScanner scanner(text, start);
    scanner.SetOffset(from);
    xml::ScannedNode node;
    int last = xml::kScanEnd;
    while (scanner.ScanNode(node) != xml::kScanEnd)
        last = node.kind;
    return last == xml::kScanError;
}

int CXmlDocument::RemoveElementAt(int pos) {
    if (!IsLivePosition(pos))
        return 0;
    CElementIndex& index = m_elementIndex;
    const ElementRecord& r = index[pos];
    const int parent = r.parent;
    const int result = r.Has(kRecordFirstChild) ? 0 : r.previous;
    // The line break after the element goes with it when markup or the end follows.
    const size_t first = static_cast<size_t>(StartOf(r));
    size_t last = static_cast<size_t>(EndOf(r));
    const size_t q = WhiteSpaceEnd(last);
    if (q == m_strDoc.size() || m_strDoc[q] == '<')
        last = q;

    // Between a broken tag and what follows, a space keeps them apart: without it "<" and "b/>"
    // around a removed element would join into a new element.
    const size_t separator = JoinsAcross(pos) ? 1 : 0;

    const int firstAfter = xml::NextAfterSubtree(index, pos);
    m_strDoc.Reserve(first, last - first, separator);
    // The pending shift's point goes past the element before it is released.
    MoveShiftPoint(firstAfter);
    UnlinkElement(pos);
    ReleaseSubtree(pos);
    if (separator != 0)
        *MakeRoom(first, last - first, separator) = u' ';
    else
        MakeRoom(first, last - first, 0);
    CorrectIndex(parent, firstAfter, static_cast<int>(separator) - static_cast<int>(last - first));
    DropReleasedSavedPositions();
    m_nDocFlags |= kDocModified;

    // A cursor left on a released element moves to the element that takes its place.
    auto released = [&](int at) { return at != 0 && index[at].Has(kRecordReleased); };
    if (released(m_iPosParent)) {
        m_iPosParent = parent;
        m_iPos = result;
        m_iPosChild = 0;
    } else if (released(m_iPos)) {
        m_iPos = result;
        m_iPosChild = 0;
    } else if (released(m_iPosChild)) {
        m_iPosChild = result;
    }
    m_nNodeType = m_iPos ? kNodeElement : kNodeNone;
    return result;
}
