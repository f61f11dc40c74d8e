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

using xml::CElementIndex;
using xml::ElementRecord;

// ---------------------------------------------------------------------------------------------
// Index correction
// ---------------------------------------------------------------------------------------------

// After an edit that changed the text length by `delta` inside `container`: every element from
// `firstAfter` on in document order (all of them start after the edited range) moves by
// `delta`, and `container` and its ancestors up to the document record grow by it.
void CXmlDocument::CorrectIndex(int container, int firstAfter, int delta) {
    CElementIndex& index = *m_pElementIndex;
    if (delta == 0)
        return;
    for (int pos = firstAfter; pos != 0; pos = xml::NextInDocumentOrder(index, pos))
        index[pos].start += delta;
    for (int pos = container;; pos = index[pos].parent) {
        index[pos].length += delta;
        if (pos == 0)
            break;
    }
}

bool CXmlDocument::FitsTextLimit(size_t removed, size_t inserted) const {
    return inserted <= removed || inserted - removed <= kMaxTextLength - m_strDoc.size();
}

// Makes room for a text of `size` characters, growing geometrically from a few hundred, so
// that building a message takes one or two allocations rather than one per edit.
void CXmlDocument::ReserveText(size_t size) {
    if (size > m_strDoc.capacity())
        m_strDoc.reserve(std::max({size, 2 * m_strDoc.capacity(), size_t{256}}));
}

// ---------------------------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------------------------

namespace {

/// A name that reads back as one attribute-name token in any tag.
/// The scratch text of an edit, emptied; it keeps room for a typical edit from the first one
/// on, so that its growth costs no allocation per edit.
std::u16string& ClearedScratch(std::u16string& scratch) {
    constexpr size_t kTypicalEdit = 96;
    scratch.clear();
    if (scratch.capacity() < kTypicalEdit)
        scratch.reserve(kTypicalEdit);
    return scratch;
}

/// ASCII characters of plain names: 1 may start a name, 2 may follow.
constexpr auto kPlainNameCharacters = [] {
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

bool IsAsciiNameCharacter(char16_t c) {
    return c < 128 && (kPlainNameCharacters[c] & 2) != 0;
}

/// A name that every reader of a tag (parser, attribute scan, name compare) reads alike.
bool IsPlainAsciiName(std::u16string_view name) {
    if (name.empty() || name[0] >= 128 || (kPlainNameCharacters[name[0]] & 1) == 0)
        return false;
    for (char16_t c : name)
        if (!IsAsciiNameCharacter(c))
            return false;
    return true;
}

/// A value that attribute escaping copies unchanged and every reader reads alike.
bool IsPlainAsciiValue(std::u16string_view value) {
    for (char16_t c : value)
        if (!IsAsciiNameCharacter(c))
            return false;
    return true;
}

bool IsPlainAttributeName(std::u16string_view name) {
    if (name.empty())
        return false;
    for (char16_t c : name)
        if (xml::Is(c, xml::kCharTokenEnd) || c == '"' || c == '\'' || c == '<')
            return false;
    return true;
}

} // namespace

bool CXmlDocument::SetAttributeAt(int pos, const char16_t* name, const char16_t* value) {
    if ((m_nDocFlags & kDocFileRead) || pos == 0 || m_nNodeType != kNodeElement ||
        name == nullptr || !IsLivePosition(pos))
        return false;
    const std::u16string_view attribute(name);
    const std::u16string_view raw = value ? std::u16string_view(value) : std::u16string_view();
    AttributeSpan span;
    const bool found = ScanAttributes(pos, attribute, span);

    // The text to put in: the old value token (quotes included) becomes a double-quoted value;
    // an attribute written without a value gets one; a new one goes after the last token.
    std::u16string& inserted = ClearedScratch(m_strEdit);
    size_t offset = span.scanEnd;
    size_t removed = 0;
    if (found && !span.bare) {
        offset = span.valueStart;
        removed = span.valueEnd - span.valueStart;
    } else if (found) {
        offset = span.valueEnd;
        inserted += u'=';
    } else {
        inserted.reserve(attribute.size() + raw.size() + raw.size() / 10 + 11);
        inserted += u' ';
        inserted += attribute;
        inserted += u'=';
    }
    ElementRecord& r = (*m_pElementIndex)[pos];
    if (span.plain && IsPlainAttributeName(attribute) && IsPlainAsciiValue(raw)) {
        // The common case: a value that needs no escaping goes straight into the text.
        const size_t lead = inserted.size(); // what stands before the opening quote
        const size_t total = lead + raw.size() + 2;
        const int plainDelta = static_cast<int>(total) - static_cast<int>(removed);
        if (!FitsTextLimit(removed, total) ||
            static_cast<int64_t>(r.StartTagLength()) + plainDelta > kMaxStartTagLength)
            return false;
        ReserveText(m_strDoc.size() - removed + total);
        m_strDoc.replace(offset, removed, total, u'"');
        char16_t* out = m_strDoc.data() + offset;
        std::copy(inserted.data(), inserted.data() + lead, out);
        std::copy(raw.begin(), raw.end(), out + lead + 1);
        r.SetStartTagLength(r.StartTagLength() + plainDelta);
        CorrectIndex(pos,
                     r.firstChild ? r.firstChild : xml::NextAfterSubtree(*m_pElementIndex, pos),
                     plainDelta);
        m_nDocFlags |= kDocModified;
        return true;
    }
    inserted += u'"';
    const size_t valueStart = offset + inserted.size() - 1;
    xml::EscapeTextTo(inserted, raw, xml::kEscapeAttribute);
    inserted += u'"';

    const int delta = static_cast<int>(inserted.size()) - static_cast<int>(removed);
    if (!FitsTextLimit(removed, inserted.size()) ||
        static_cast<int64_t>(r.StartTagLength()) + delta > kMaxStartTagLength)
        return false;
    const int oldStartTag = r.StartTagLength();
    ReserveText(m_strDoc.size() - removed + inserted.size());
    if (span.plain && IsPlainAttributeName(attribute)) {
        m_strDoc.replace(offset, removed, inserted);
        r.SetStartTagLength(oldStartTag + delta);
    } else {
        // Odd tags ("<a x=/>", "<a '>") read differently in the parser and the attribute scan:
        // an edit that the parser would read as another tag, or that would hide the attribute
        // from the scan, is taken back.
        const std::u16string old = m_strDoc.substr(offset, removed);
        const size_t nameLength = ScannerNameLength(pos);
        m_strDoc.replace(offset, removed, inserted);
        r.SetStartTagLength(oldStartTag + delta);
        AttributeSpan written;
        if (!StartTagReadsBack(pos, nameLength,
                               oldStartTag == r.length && !r.Has(kRecordUnended)) ||
            !ScanAttributes(pos, attribute, written) || written.bare ||
            written.valueStart != valueStart) {
            m_strDoc.replace(offset, inserted.size(), old);
            r.SetStartTagLength(oldStartTag);
            return false;
        }
    }
    CorrectIndex(pos, r.firstChild ? r.firstChild : xml::NextAfterSubtree(*m_pElementIndex, pos),
                 delta);
    m_nDocFlags |= kDocModified;
    return true;
}

// True when the parser reads the start tag of `pos` (as long as its record says) as a start tag
// of that length with a name of `nameLength` characters, empty or not as `empty` says.
bool CXmlDocument::StartTagReadsBack(int pos, size_t nameLength, bool empty) const {
    const ElementRecord& r = (*m_pElementIndex)[pos];
    xml::CNodeScanner scanner(m_strDoc.data(), m_strDoc.size());
    scanner.SetOffset(static_cast<size_t>(r.start));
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
bool CXmlDocument::PlanPlacement(int parent, int sibling, unsigned flags, Placement& plan) const {
    const CElementIndex& index = *m_pElementIndex;
    const ElementRecord& p = index[parent];
    const size_t length = m_strDoc.size();
    const bool atDocument = parent == 0;
    const size_t contentStart = atDocument ? 0 : static_cast<size_t>(p.start + p.StartTagLength());
    const size_t contentEnd = atDocument ? length : static_cast<size_t>(p.End() - p.EndTagLength());
    const bool parentEmpty = !atDocument && p.StartTagLength() == p.length;
    const bool noBreak = (flags & kAddNoLineBreak) != 0;

    plan = Placement{};
    plan.parentStartTag = p.StartTagLength();
    plan.parentEndTag = p.EndTagLength();
    if (parentEmpty) {
        // "<p/>" loses its "/", an unended "<p>" gets its end tag before the ">".
        const size_t nameLength = ScannerNameLength(parent);
        if (nameLength + 3 > static_cast<size_t>(kMaxEndTagLength))
            return false;
        const bool unended = p.Has(kRecordUnended);
        // Without its last "/", "<p//>" would still read as an empty tag.
        if (!unended && m_strDoc[static_cast<size_t>(p.start + p.StartTagLength()) - 3] == '/')
            return false;
        plan.offset = static_cast<size_t>(p.start + p.StartTagLength()) - (unended ? 1 : 2);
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
        offset = static_cast<size_t>(index[sibling].start) +
                 ((flags & kAddBefore) ? 0 : static_cast<size_t>(index[sibling].length));
    else
        offset = (flags & kAddBefore) ? contentStart : contentEnd;
    if (!noBreak) {
        // Keep the line break after the previous element ahead of the new one.
        const char16_t* text = m_strDoc.data();
        const char16_t* q = xml::SkipWhite(text + offset, text + length);
        if (q == text + length || *q == '<')
            offset = static_cast<size_t>(q - text);
    }
    if (offset == length && TextEndsOpen())
        return false;
    plan.offset = offset;
    return true;
}

// Appends the parent's new end tag to m_strEdit when the plan gives the parent one.
void CXmlDocument::AppendParentEndTag(const Placement& plan, int parent) {
    if (plan.closeParent == 0)
        return;
    m_strEdit += u"</";
    m_strEdit.append(m_strDoc, static_cast<size_t>((*m_pElementIndex)[parent].start) + 1,
                     plan.closeParent);
}

// True when the text ends inside a construct that text appended to it would join (the new text
// would become part of an unterminated tag or comment when the text is read again).
bool CXmlDocument::TextEndsOpen() const {
    const CElementIndex& index = *m_pElementIndex;
    const int first = index[0].firstChild;
    // No element starts after the last top-level one ends.
    xml::CNodeScanner scanner(m_strDoc.data(), m_strDoc.size());
    scanner.SetOffset(first ? static_cast<size_t>(index[index[first].previous].End()) : 0);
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

void CXmlDocument::LinkElement(int parent, int sibling, int pos, bool before) {
    CElementIndex& index = *m_pElementIndex;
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
    CElementIndex& index = *m_pElementIndex;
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

// Puts `pos` and its descendants on the free chain, the walk order kept in the previous-sibling
// fields first so that the walk never reads a next-sibling field it already overwrote.
void CXmlDocument::ReleaseSubtree(int pos) {
    CElementIndex& index = *m_pElementIndex;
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
        ElementRecord& r = index[c];
        const int next = r.previous;
        r.level |= kRecordReleased;
        r.next = m_iPosFree;
        m_iPosFree = c;
        c = next;
    }
}

void CXmlDocument::ReleaseChildren(int parent) {
    CElementIndex& index = *m_pElementIndex;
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
        !IsLivePosition(pos) || (*m_pElementIndex)[pos].firstChild != 0)
        return false;
    Placement plan;
    if (!PlanPlacement(pos, 0, kAddReplaceContent | kAddNoLineBreak, plan))
        return false;
    std::u16string& text = ClearedScratch(m_strEdit);
    text.assign(plan.prefix);
    xml::EscapeTextTo(text, value ? std::u16string_view(value) : std::u16string_view());
    AppendParentEndTag(plan, pos);
    if (!FitsTextLimit(plan.removed, text.size()))
        return false;
    ReserveText(m_strDoc.size() - plan.removed + text.size());
    m_strDoc.replace(plan.offset, plan.removed, text);
    ElementRecord& r = (*m_pElementIndex)[pos];
    r.SetTagLengths(plan.parentStartTag, plan.parentEndTag);
    r.level &= ~(kRecordContentError | kRecordUnended);
    CorrectIndex(pos, xml::NextAfterSubtree(*m_pElementIndex, pos),
                 static_cast<int>(text.size()) - static_cast<int>(plan.removed));
    m_nDocFlags |= kDocModified;
    return true;
}

bool CXmlDocument::AddElementWithAttributes(const char16_t* name, const char16_t* value,
                                            const AttributeText* attributes, size_t count,
                                            unsigned flags) {
    if (IsFileModeOpen() || name == nullptr || !IsPlainAsciiName(name))
        return false;
    for (size_t i = 0; i < count; ++i) {
        const std::u16string_view attribute(attributes[i].name);
        if (!IsPlainAsciiName(attribute) || !IsPlainAsciiValue(attributes[i].value))
            return false;
        // A repeated name would be replaced, not added, by the second SetAttributeAt.
        for (size_t j = 0; j < i; ++j)
            if (NamesEqual(attribute, attributes[j].name))
                return false;
    }
    return AddElement(name, value, flags, attributes, count);
}

bool CXmlDocument::AddElementEx(const char16_t* name, const char16_t* value, unsigned flags) {
    if (m_nDocFlags & (kDocFileRead | kDocFileWrite))
        return FileModeAddElement(name, value, flags);
    return AddElement(name, value, flags, nullptr, 0);
}

// AddElementEx in memory; with `attributes` (names and values plain) the new start tag carries
// them as SetAttributeAt would append them one by one: right after the name.
bool CXmlDocument::AddElement(const char16_t* name, const char16_t* value, unsigned flags,
                              const AttributeText* attributes, size_t count) {
    const bool asChild = (flags & kAddAsChild) != 0;
    const bool hasValue = value != nullptr && *value != 0;
    if (name == nullptr || (asChild && m_iPos == 0) || ((flags & kAddStartTagOnly) && hasValue))
        return false;
    const int parent = asChild ? m_iPos : m_iPosParent;
    const int sibling = asChild ? m_iPosChild : m_iPos;
    CElementIndex& index = *m_pElementIndex;
    if ((parent != 0 && !IsLivePosition(parent)) ||
        (sibling != 0 && (!IsLivePosition(sibling) || index[sibling].parent != parent)))
        return false;
    const int level = parent ? index[parent].Level() + 1 : 0;
    const std::u16string_view tagName(name);
    if (level > kMaxLevel || tagName.size() + 3 > static_cast<size_t>(kMaxEndTagLength))
        return false;
    // An unended element inside one of its name would take that element's end tag as its own
    // when the text is read again.
    if (flags & kAddStartTagOnly)
        for (int a = parent; a != 0; a = index[a].parent)
            if (std::u16string_view(m_strDoc).substr(index[a].start + 1, ScannerNameLength(a)) ==
                tagName)
                return false;
    Placement plan;
    if (!PlanPlacement(parent, sibling, flags, plan))
        return false;

    // The text to put in, built once: what the placement puts before the element, the element,
    // its line break, and the parent's end tag when the parent gets one.
    std::u16string& text = ClearedScratch(m_strEdit);
    text.assign(plan.prefix);
    const size_t elementOffset = text.size();
    int startTag = 0, endTag = 0;
    text += u'<';
    text += tagName;
    for (size_t i = 0; i < count; ++i) {
        text += u' ';
        text += attributes[i].name;
        text += u"=\"";
        text += attributes[i].value;
        text += u'"';
    }
    if (hasValue) {
        text += u'>';
        startTag = static_cast<int>(text.size() - elementOffset);
        if (flags & kAddCdata)
            xml::WrapCdataTo(text, value);
        else
            xml::EscapeTextTo(text, value);
        text += u"</";
        text += tagName;
        text += u'>';
        endTag = static_cast<int>(tagName.size()) + 3;
    } else {
        text += (flags & kAddStartTagOnly) ? u">" : (flags & kAddSpaceBeforeSlash) ? u" />" : u"/>";
        startTag = static_cast<int>(text.size() - elementOffset);
    }
    if (startTag > kMaxStartTagLength)
        return false;
    const int elementLength = static_cast<int>(text.size() - elementOffset);
    if (!(flags & kAddNoLineBreak))
        text += u"\r\n";
    AppendParentEndTag(plan, parent);
    if (!FitsTextLimit(plan.removed, text.size()))
        return false;
    if (flags & kAddStartTagOnly) {
        const ElementRecord& p = index[parent];
        const size_t scopeEnd =
            parent ? static_cast<size_t>(p.End() - p.EndTagLength()) : m_strDoc.size();
        if (plan.offset + plan.removed < scopeEnd &&
            EndTagFollows(plan.offset + plan.removed, scopeEnd, tagName))
            return false;
    }
    // Everything that can fail to allocate comes before the first change.
    ReserveText(m_strDoc.size() - plan.removed + text.size());
    const int pos = AllocatePosition();
    if (pos == 0)
        return false;
    if (flags & kAddReplaceContent)
        ReleaseChildren(parent);
    m_strDoc.replace(plan.offset, plan.removed, text);

    ElementRecord& p = index[parent];
    if (parent != 0) {
        p.SetTagLengths(plan.parentStartTag, plan.parentEndTag);
        if (plan.endsUnended)
            p.level &= ~kRecordUnended;
    }
    ElementRecord& r = index[pos];
    r.start = static_cast<int32_t>(plan.offset + elementOffset);
    r.length = elementLength;
    r.SetTagLengths(startTag, endTag);
    r.level = static_cast<uint32_t>(level) | ((flags & kAddStartTagOnly) ? kRecordUnended : 0);
    r.parent = parent;
    r.firstChild = 0;
    LinkElement(parent, (flags & kAddReplaceContent) ? 0 : sibling, pos, (flags & kAddBefore) != 0);
    CorrectIndex(parent, xml::NextAfterSubtree(index, pos),
                 static_cast<int>(text.size()) - static_cast<int>(plan.removed));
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

// True when the node right before the element at `pos` is an error node that stopped at the
// element's "<" and would run on into the text after the element once the element is gone.
bool CXmlDocument::JoinsAcross(int pos) const {
    const CElementIndex& index = *m_pElementIndex;
    const ElementRecord& r = index[pos];
    if (r.start == 0 || m_strDoc[static_cast<size_t>(r.start) - 1] == '>')
        return false;
    // Scan from the last node boundary known before the element.
    size_t from = 0;
    if (!r.Has(kRecordFirstChild))
        from = static_cast<size_t>(index[r.previous].End());
    else if (r.parent != 0)
        from = static_cast<size_t>(index[r.parent].start + index[r.parent].StartTagLength());
    xml::CNodeScanner scanner(m_strDoc.data(), static_cast<size_t>(r.start));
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
    CElementIndex& index = *m_pElementIndex;
    const ElementRecord& r = index[pos];
    const int parent = r.parent;
    const int result = r.Has(kRecordFirstChild) ? 0 : r.previous;
    // The line break after the element goes with it when markup or the end follows.
    const char16_t* text = m_strDoc.data();
    const size_t first = static_cast<size_t>(r.start);
    size_t last = static_cast<size_t>(r.End());
    const char16_t* q = xml::SkipWhite(text + last, text + m_strDoc.size());
    if (q == text + m_strDoc.size() || *q == '<')
        last = static_cast<size_t>(q - text);

    // Between a broken tag and what follows, a space keeps them apart: without it "<" and "b/>"
    // around a removed element would join into a new element.
    const std::u16string_view separator = JoinsAcross(pos) ? u" " : u"";

    const int firstAfter = xml::NextAfterSubtree(index, pos);
    UnlinkElement(pos);
    ReleaseSubtree(pos);
    m_strDoc.replace(first, last - first, separator.data(), separator.size());
    CorrectIndex(parent, firstAfter,
                 static_cast<int>(separator.size()) - static_cast<int>(last - first));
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
