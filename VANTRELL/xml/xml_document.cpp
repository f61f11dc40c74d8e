// CXmlDocument: life cycle, parsing (the tree builder over the node scanner), result entries
// and the read-only inspection walks.
#include "xml/xml_document.h"

#include "xml/xml_escape.h"
#include "xml/xml_index.h"
#include "xml/xml_internal.h"
#include "xml/xml_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

using xml::CElementIndex;
using xml::ElementRecord;

// ---------------------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------------------

// SetDocumentText(nullptr) would first empty a text, a result and an index that a new document
// does not have yet, with no file mode, saved positions or flags either: parsing the empty text
// is all that it leaves to do, and the parse of an empty text only starts its index.
CXmlDocument::CXmlDocument() {
    StartIndex(0);
}

CXmlDocument::CXmlDocument(TextFollows) noexcept {}

CXmlDocument::~CXmlDocument() {
    if (m_pFileMode)
        Close();
}

namespace {} // namespace

bool CXmlDocument::SetDocumentText(const char16_t* text) {
    return SetDocumentText(text, text ? xml::vec::TextLength(text) : 0);
}

namespace {

// A parse of new text copies it into the document while it scans, a block behind, as long as
// the block is in the cache.
constexpr size_t kCopyBlock = 1024;

/// Whether `p` points into the storage of `s`.
bool Holds(const std::u16string& s, const char16_t* p) {
    const std::less<const char16_t*> before;
    return !before(p, s.data()) && !before(s.data() + s.capacity(), p);
}

/// Appends `length` characters at `text` to `target`. Kept out of line: where the compiler knows
/// the size to be small, it copies with a string instruction that is slow to start, in place of
/// the library's copy.
[[gnu::noinline]] void AppendText(std::u16string& target, const char16_t* text, size_t length) {
    target.append(text, length);
}

} // namespace

bool CXmlDocument::SetDocumentText(const char16_t* text, size_t length) {
    if (IsFileModeOpen())
        return false;
    m_strResult.clear();
    try {
        if (text == nullptr || length > kMaxTextLength) {
            m_strDoc.DropStorage();
            m_elementIndex.Release();
            if (text != nullptr)
                xml::AddResultEntry(m_strResult, u"text_too_long", std::nullopt, 0, -1);
            Parse();
        } else if (!m_strDoc.Holds(text) && !Holds(m_strResult, text)) {
            // Sized first, the parse writes the text in place: only characters beyond the old
            // size are filled before, and larger storage does not take the old text along. New
            // storage gets the room that edits grow a text by, so that a message edited after
            // the parse (a request answered in place) is not moved by its first edit; a text of
            // one copy block goes into it before the parse, without being filled first.
            if (std::u16string* const fresh = TakeNewStorageFor(length);
                fresh != nullptr && length <= kCopyBlock) {
                AppendText(*fresh, text, length);
                Parse(fresh->data(), length, nullptr);
            } else {
                std::u16string& storage = m_strDoc.NewText();
                storage.resize(length);
                Parse(text, length, storage.data());
            }
        } else {
            m_strDoc.String().assign(text, length);
            Parse();
        }
    } catch (...) {
        // Out of memory in the middle: the text and the index would disagree, so the document
        // is left empty. The empty text's index is the inline first segment, which allocates
        // nothing.
        m_strDoc.DropStorage();
        m_strResult.clear();
        m_elementIndex.Release();
        Parse();
        throw;
    }
    return IsWellFormed();
}

bool CXmlDocument::IsWellFormed() const {
    if (m_nDocFlags & (kDocFileRead | kDocFileWrite))
        return FileModeWellFormed();
    const CElementIndex& index = m_elementIndex;
    const ElementRecord& document = index[0];
    return !document.Has(kRecordNotWellFormed) && document.firstChild != 0 &&
           index[document.firstChild].next == 0;
}

// ---------------------------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------------------------

namespace {

/// What OpenElement::endTagLength holds when the end tag is not taken in place: at the document
/// level, and for names whose end tag would exceed the limit. No text has this many characters.
constexpr uint32_t kNoEndTagInPlace = UINT32_MAX;

/// An element whose start tag is open, or the document level at the bottom of the stack: its
/// record and position, where its name stands in the text (names are not copied), and its
/// children so far. The children's links to their parent and the first child's link to the
/// last one are written when the element closes, so that adding a child touches only its
/// previous sibling.
struct OpenElement {
    ElementRecord* record;
    /// The last child's record, when there is a last child.
    ElementRecord* lastRecord;
    const char16_t* name;
    uint32_t nameLength;
    /// "</" name ">", or kNoEndTagInPlace.
    uint32_t endTagLength;
    int pos;
    int firstChild;
    int lastChild;
    /// The level of its children: its place in the stack.
    uint32_t childLevel;
};

/// The stack of open elements: a few entries inline, doubled on the heap beyond them. The
/// tree builder keeps the top entry's address itself.
class OpenElements {
public:
    OpenElement* Bottom() { return m_data; }
    /// The end of the storage: an entry pushed there needs Grow first.
    const OpenElement* Limit() const { return m_limit; }
    /// Moves the entries through `top` to storage twice as large; returns where `top` is now.
    OpenElement* Grow(OpenElement* top) {
        const size_t size = static_cast<size_t>(top - m_data) + 1;
        const size_t capacity = static_cast<size_t>(m_limit - m_data);
        std::unique_ptr<OpenElement[]> larger(new OpenElement[capacity * 2]);
        std::copy(m_data, m_data + size, larger.get());
        m_heap = std::move(larger);
        m_data = m_heap.get();
        m_limit = m_data + capacity * 2;
        return m_data + size - 1;
    }

private:
    static constexpr size_t kInline = 32;
    OpenElement m_inline[kInline];
    std::unique_ptr<OpenElement[]> m_heap;
    OpenElement* m_data = m_inline;
    const OpenElement* m_limit = m_inline + kInline;
};

/// Whether the `length` characters of an end tag's name at `a` are the element's name at `b`.
/// With `room` of at least ten characters from the end tag's "<", eight characters can be read
/// at both (the element's name stands before its end tag), which compares a short name at once.
inline bool SameEndTagName(const char16_t* a, const char16_t* b, size_t length, size_t room) {
    if (length <= 8 && room >= 10) {
        const uint32_t same = xml::vec::Units8::Load(a).Equal(xml::vec::Units8::Load(b));
        const uint32_t wanted = (1u << (2 * length)) - 1;
        return (same & wanted) == wanted;
    }
    return xml::SameCharacters(a, b, length);
}

/// Grows a full index for its next position by half its capacity; false at the position limit.
bool GrowIndex(CElementIndex& index) {
    if (index.Capacity() >= CElementIndex::kMaxCapacity)
        return false;
    index.Grow(index.Capacity() + index.Capacity() / 2);
    return true;
}

} // namespace

// The tree builder. Start tags become records linked as the last child of the current parent;
// an end tag closes the innermost open element of its name, and the open elements above that
// one are closed as unended: they keep only their start tag, and their children follow them as
// siblings. Records hold lengths and links only; names stay in the text. The common nodes are
// taken in place: a complete start tag within the limits (with its end tag, when only text
// stands between them), the end tag of the innermost open element, comments and CDATA sections;
// every other markup node goes through the scanner's general path.
class CXmlDocument::CTreeBuilder {
public:
    CTreeBuilder(CXmlDocument& document, const char16_t* text, size_t length, char16_t* copyTo);
    void Build();

private:
    /// What the loop keeps in registers. The rare paths work on m_cursor, which the loop
    /// stores before them and loads after them.
    struct Cursor {
        OpenElement* top;
        /// The record of position nextPos, and the end of the records that follow it in its
        /// segment within the capacity.
        ElementRecord* nextRecord;
        ElementRecord* recordsEnd;
        int nextPos;
        /// Where the copy of the text next catches up with the scan (at most the end).
        const char16_t* copyNext;
    };

    // The copy follows the scan a block (kCopyBlock) behind, while the block is still in the
    // cache; a large text goes past the cache, as nothing reads it soon. Small blocks spread
    // those stores over the scan, where they overlap with its work, instead of stalling it in
    // long bursts.
    static constexpr size_t kStreamLength = size_t{1} << 20;

    CXmlDocument& m_document;
    CElementIndex& m_index;
    const char16_t* const m_text;
    const char16_t* const m_end;
    char16_t* const m_copyTo;
    const char16_t* m_copied;
    OpenElements m_open;
    Cursor m_cursor;
    /// The result entries of the node that the scanner read last.
    std::u16string m_scanResults;
    bool m_levelsStale = false;

    int32_t Offset(const char16_t* at) const { return static_cast<int32_t>(at - m_text); }
    bool Streams() const { return static_cast<size_t>(m_end - m_text) >= kStreamLength; }
    const char16_t* CopyThrough(const char16_t* through);
    const char16_t* CopyLinesThrough(const char16_t* through);
    [[gnu::always_inline]] ElementRecord* AddRecord(Cursor& c, const char16_t* start, size_t length,
                                                    uint32_t tags);
    [[gnu::always_inline]] void Open(Cursor& c, ElementRecord* record, const char16_t* name,
                                     size_t nameLength);
    [[gnu::always_inline]] void CloseInnermost(Cursor& c, const char16_t* tagEnd,
                                               size_t endTagLength);
    std::pair<ElementRecord*, ElementRecord*> RecordsFrom(int nextPos);
    std::pair<ElementRecord*, ElementRecord*> MoreRecords(int nextPos, OpenElement* top);
    const char16_t* TakeMarkup(const char16_t* p);
    void MarkError(const OpenElement& element);
    void LinkChildren(const OpenElement& element);
    void CloseUnended(OpenElement* from, size_t offset2);
    [[gnu::always_inline]] void Finish();
};

/// Builds the element index from the text in one pass.
void CXmlDocument::Parse() {
    Parse(m_strDoc.data(), m_strDoc.size(), nullptr);
}

void CXmlDocument::Parse(const char16_t* text, size_t length, char16_t* copyTo) {
    StartIndex(length);
    if (length == 0)
        return;
    CTreeBuilder(*this, text, length, copyTo).Build();
    // Read after the build: growing the index can move the first segment's records.
    const CElementIndex& index = m_elementIndex;
    const ElementRecord& root = index[0];
    if (root.firstChild == 0)
        xml::AddResultEntry(m_strResult, u"no_root_element", std::nullopt, 0, -1);
    else if (index[root.firstChild].next != 0)
        xml::AddResultEntry(m_strResult, u"root_has_sibling", std::nullopt, 0, -1);
}

CXmlDocument::CTreeBuilder::CTreeBuilder(CXmlDocument& document, const char16_t* text,
                                         size_t length, char16_t* copyTo)
    : m_document(document), m_index(document.m_elementIndex), m_text(text), m_end(text + length),
      m_copyTo(copyTo), m_copied(text) {}

void CXmlDocument::CTreeBuilder::Build() {
    const char16_t* const end = m_end;
    OpenElement* const bottom = m_open.Bottom();
    *bottom = OpenElement{&m_index[0], nullptr, nullptr, 0, kNoEndTagInPlace, 0, 0, 0, 0};
    // Positions come in order (a parse releases nothing); the text limit keeps the element count
    // below the position limit. The parse reserved records beyond the first position.
    const int firstPos = m_document.m_iPosNew;
    const auto [firstRecord, recordsEnd] = RecordsFrom(firstPos);
    Cursor c{bottom, firstRecord, recordsEnd, firstPos,
             m_copyTo && static_cast<size_t>(end - m_text) > kCopyBlock ? m_text + kCopyBlock
                                                                        : end};
    for (const char16_t* p = m_text;;) {
        p = xml::FindMarkup(p, end);
        if (p >= c.copyNext) {
            if (p == end)
                break;
            c.copyNext = CopyLinesThrough(p);
        }
        const auto room = static_cast<size_t>(end - p);
        if (room >= 2) {
            const char16_t next = p[1];
            if (next == '/') {
                const OpenElement& top = *c.top;
                const size_t tagLength = top.endTagLength;
                if (room >= tagLength && p[tagLength - 1] == '>' &&
                    SameEndTagName(p + 2, top.name, top.nameLength, room)) {
                    p += tagLength;
                    CloseInnermost(c, p, tagLength);
                    continue;
                }
            } else if (xml::Is(next, xml::kCharTagStart)) {
                const char16_t* const name = p + 1;
                const char16_t* nameEnd;
                bool empty = false;
                const char16_t* const gt =
                    xml::CNodeScanner::FindStartTagEnd(name, end, nameEnd, empty);
                if (gt != end && gt + 1 - p <= kMaxStartTagLength &&
                    c.top->childLevel <= static_cast<uint32_t>(kMaxLevel)) {
                    const char16_t* const start = p;
                    const auto tagLength = static_cast<uint32_t>(gt + 1 - start);
                    p = gt + 1;
                    if (empty) {
                        AddRecord(c, start, tagLength, tagLength);
                        continue;
                    }
                    // An element of text only is taken with its end tag, which would close it
                    // as the innermost open element.
                    const auto nameLength = static_cast<size_t>(nameEnd - name);
                    const size_t endTagLength = nameLength + 3;
                    p = xml::FindMarkup(p, end);
                    const auto after = static_cast<size_t>(end - p);
                    if (after >= endTagLength &&
                        endTagLength <= static_cast<size_t>(kMaxEndTagLength) && p[1] == '/' &&
                        p[endTagLength - 1] == '>' &&
                        SameEndTagName(p + 2, name, nameLength, after)) {
                        p += endTagLength;
                        AddRecord(c, start, static_cast<size_t>(p - start),
                                  tagLength | static_cast<uint32_t>(endTagLength)
                                                  << ElementRecord::kEndTagShift);
                        continue;
                    }
                    Open(c, AddRecord(c, start, tagLength, tagLength), name, nameLength);
                    continue;
                }
            } else if (next == '!') {
                // Comments and CDATA sections hold no elements.
                if (const char16_t* const after =
                        xml::CNodeScanner::FindCommentOrCdataEnd(p, end)) {
                    p = after;
                    continue;
                }
            }
        }
        m_cursor = c;
        p = TakeMarkup(p);
        c = m_cursor;
    }
    m_cursor = c;
    Finish();
}

inline const char16_t* CXmlDocument::CTreeBuilder::CopyThrough(const char16_t* through) {
    xml::CopyCharacters(m_copyTo + (m_copied - m_text), m_copied,
                        static_cast<size_t>(through - m_copied), Streams());
    m_copied = through;
    return static_cast<size_t>(m_end - through) > kCopyBlock ? through + kCopyBlock : m_end;
}

// Blocks end on a cache line of the target, so that each streamed line is written whole by one
// block.
const char16_t* CXmlDocument::CTreeBuilder::CopyLinesThrough(const char16_t* through) {
    const auto target = reinterpret_cast<uintptr_t>(m_copyTo + (through - m_text));
    return CopyThrough(through - target % 64 / sizeof(char16_t));
}

// The record of a new element, the last child of the innermost open element, from its "<" at
// `start`: its length, and its tag lengths as the record holds them.
inline ElementRecord* CXmlDocument::CTreeBuilder::AddRecord(Cursor& c, const char16_t* start,
                                                            size_t length, uint32_t tags) {
    if (c.nextRecord == c.recordsEnd)
        std::tie(c.nextRecord, c.recordsEnd) = MoreRecords(c.nextPos, c.top);
    ElementRecord* const record = c.nextRecord++;
    const int pos = c.nextPos++;
    OpenElement& parent = *c.top;
    uint32_t level = parent.childLevel;
    const int previous = parent.lastChild;
    if (previous != 0) {
        parent.lastRecord->next = pos;
    } else {
        parent.firstChild = pos;
        level |= kRecordFirstChild;
    }
    parent.lastChild = pos;
    parent.lastRecord = record;
    *record = ElementRecord{
        Offset(start), static_cast<int32_t>(length), tags, level, parent.pos, 0, 0, previous};
    return record;
}

// Opens the element just added (its record, named by the `nameLength` characters at `name`).
inline void CXmlDocument::CTreeBuilder::Open(Cursor& c, ElementRecord* record, const char16_t* name,
                                             size_t nameLength) {
    const uint32_t childLevel = c.top->childLevel + 1;
    if (c.top + 1 == m_open.Limit())
        c.top = m_open.Grow(c.top);
    const size_t endTag = nameLength + 3;
    *++c.top =
        OpenElement{record,
                    nullptr,
                    name,
                    static_cast<uint32_t>(nameLength),
                    endTag <= static_cast<size_t>(kMaxEndTagLength) ? static_cast<uint32_t>(endTag)
                                                                    : kNoEndTagInPlace,
                    c.nextPos - 1,
                    0,
                    0,
                    childLevel};
}

// Closes the innermost open element with its end tag, which ends at `tagEnd`.
inline void CXmlDocument::CTreeBuilder::CloseInnermost(Cursor& c, const char16_t* tagEnd,
                                                       size_t endTagLength) {
    const OpenElement& top = *c.top;
    ElementRecord& r = *top.record;
    r.length = Offset(tagEnd) - r.storedStart;
    r.tags |= static_cast<uint32_t>(endTagLength) << ElementRecord::kEndTagShift;
    LinkChildren(top);
    --c.top;
}

/// The records from `nextPos` (below the capacity) on: those up to the end of its segment or
/// the capacity.
inline std::pair<ElementRecord*, ElementRecord*>
CXmlDocument::CTreeBuilder::RecordsFrom(int nextPos) {
    const auto first = static_cast<uint32_t>(nextPos);
    const uint32_t segmentEnd = (first | CElementIndex::kRecordMask) + 1;
    ElementRecord* const records = &m_index[nextPos];
    return {records, records + (std::min(m_index.Capacity(), segmentEnd) - first)};
}

/// RecordsFrom(nextPos) after the records before it, growing the index when it is full. Growing
/// can move the last segment's records, so the open elements' record addresses are then read
/// again.
std::pair<ElementRecord*, ElementRecord*>
CXmlDocument::CTreeBuilder::MoreRecords(int nextPos, OpenElement* top) {
    if (static_cast<uint32_t>(nextPos) >= m_index.Capacity()) {
        GrowIndex(m_index);
        for (OpenElement* element = m_open.Bottom(); element <= top; ++element) {
            element->record = &m_index[element->pos];
            if (element->lastChild != 0)
                element->lastRecord = &m_index[element->lastChild];
        }
    }
    return RecordsFrom(nextPos);
}

// Any markup node at `p` that the loop does not take in place; returns the end of the node.
const char16_t* CXmlDocument::CTreeBuilder::TakeMarkup(const char16_t* p) {
    Cursor& c = m_cursor;
    xml::CNodeScanner scanner(m_text, static_cast<size_t>(m_end - m_text), &m_scanResults);
    scanner.SetOffset(static_cast<size_t>(p - m_text));
    xml::ScannedNode node;
    const int kind = scanner.ScanMarkup(node);
    p = m_text + scanner.Offset();
    if (kind == kNodeElement) {
        const bool deep = c.top->childLevel > static_cast<uint32_t>(kMaxLevel);
        if (deep || node.length > static_cast<size_t>(kMaxStartTagLength)) {
            MarkError(*c.top);
            xml::AddResultEntry(m_document.m_strResult,
                                deep ? u"nesting_too_deep" : u"tag_too_long", std::nullopt, 0,
                                static_cast<int>(node.start));
            return p;
        }
        ElementRecord* const record =
            AddRecord(c, m_text + node.start, node.length, static_cast<uint32_t>(node.length));
        if (!node.empty)
            Open(c, record, m_text + node.nameStart, node.nameEnd - node.nameStart);
    } else if (kind == xml::kScanEndTag) {
        if (node.length > static_cast<size_t>(kMaxEndTagLength)) {
            MarkError(*c.top);
            xml::AddResultEntry(m_document.m_strResult, u"tag_too_long", std::nullopt, 0,
                                static_cast<int>(node.start));
            return p;
        }
        const std::u16string_view name(m_text + node.nameStart, node.nameEnd - node.nameStart);
        OpenElement* match = c.top;
        const OpenElement* const bottom = m_open.Bottom();
        while (match != bottom && !(match->nameLength == name.size() &&
                                    xml::SameCharacters(match->name, name.data(), name.size())))
            --match;
        if (match == bottom) {
            MarkError(*c.top);
            xml::AddResultEntry(m_document.m_strResult, u"lone_end_tag", name, 0,
                                static_cast<int>(node.start));
            return p;
        }
        CloseUnended(match + 1, node.start + 1);
        CloseInnermost(c, p, node.length);
    } else if (kind == xml::kScanError) {
        MarkError(*c.top);
        m_document.m_strResult += m_scanResults;
    }
    return p;
}

void CXmlDocument::CTreeBuilder::MarkError(const OpenElement& element) {
    m_index[0].level |= kRecordNotWellFormed;
    element.record->level |= kRecordContentError;
}

/// Writes the child links of a closing element (or of the document level) into its record.
void CXmlDocument::CTreeBuilder::LinkChildren(const OpenElement& element) {
    if (element.firstChild == 0)
        return;
    element.record->firstChild = element.firstChild;
    m_index[element.firstChild].previous = element.lastChild;
}

// Closes the open elements from `from` through the top as unended, innermost first, their
// children moving up to the parent of `from` in document order; each element moves at most
// once in a parse.
void CXmlDocument::CTreeBuilder::CloseUnended(OpenElement* from, size_t offset2) {
    OpenElement* const top = m_cursor.top;
    if (from > top)
        return;
    OpenElement& up = from[-1];
    m_index[0].level |= kRecordNotWellFormed;
    bool error = false;
    for (OpenElement* element = top; element >= from; --element) {
        ElementRecord& r = *element->record;
        r.level |= kRecordUnended;
        r.SetEndTagLength(0);
        r.length = r.StartTagLength();
        error |= r.Has(kRecordContentError);
        r.level &= ~kRecordContentError;
        xml::AddResultEntry(m_document.m_strResult, u"unended_start_tag",
                            std::u16string_view(element->name, element->nameLength), 0,
                            r.storedStart, static_cast<int>(offset2));
    }
    if (error)
        up.record->level |= kRecordContentError;
    // `from` is the last child of `up`; the children of each closed element follow it.
    int last = up.lastChild;
    for (const OpenElement* closed = from; closed <= top; ++closed) {
        if (closed->firstChild == 0)
            continue;
        ElementRecord& first = m_index[closed->firstChild];
        first.level &= ~kRecordFirstChild;
        first.previous = last;
        m_index[last].next = closed->firstChild;
        for (int child = closed->firstChild; child != 0; child = m_index[child].next)
            m_index[child].parent = up.pos;
        last = closed->lastChild;
        m_levelsStale = true;
    }
    up.lastChild = last;
    up.lastRecord = &m_index[last];
    m_cursor.top = &up;
}

inline void CXmlDocument::CTreeBuilder::Finish() {
    const auto length = static_cast<size_t>(m_end - m_text);
    OpenElement* const bottom = m_open.Bottom();
    if (m_cursor.top != bottom)
        CloseUnended(bottom + 1, length);
    LinkChildren(*bottom);
    m_document.m_iPosNew = m_cursor.nextPos;
    m_index[0].length = static_cast<int32_t>(length);
    if (m_copyTo) {
        CopyThrough(m_end);
        if (Streams())
            xml::StreamFence();
    }
    if (m_levelsStale)
        m_document.RecomputeLevels();
}

/// Sets every level from the tree, after unended elements moved their children up.
void CXmlDocument::RecomputeLevels() {
    CElementIndex& index = m_elementIndex;
    for (int pos = index[0].firstChild; pos != 0; pos = xml::NextInDocumentOrder(index, pos)) {
        ElementRecord& r = index[pos];
        r.SetLevel(r.parent ? index[r.parent].Level() + 1 : 0);
    }
}

int CXmlDocument::AllocatePosition() {
    CElementIndex& index = m_elementIndex;
    if (m_iPosFree != 0) {
        const int pos = m_iPosFree;
        m_iPosFree = index[pos].next;
        index[pos].level = 0;
        return pos;
    }
    if (static_cast<uint32_t>(m_iPosNew) >= index.Capacity() && !GrowIndex(index))
        return 0;
    return m_iPosNew++;
}

// ---------------------------------------------------------------------------------------------
// Result entries
// ---------------------------------------------------------------------------------------------

namespace xml {

std::u16string DecimalText(int64_t value) {
    char16_t digits[24];
    char16_t* p = digits + 24;
    const bool negative = value < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--p = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = u'-';
    return std::u16string(p, digits + 24);
}

void AddResultEntry(std::u16string& target, std::u16string_view name,
                    std::optional<std::u16string_view> value, unsigned flags, int number,
                    int number2) {
    if (target.size() >= 1000)
        return;
    std::u16string attributes[3][2];
    int count = 0;
    if (value) {
        attributes[count][0] = flags & 0x02   ? u"type"
                               : flags & 0x08 ? u"encoding"
                               : flags & 0x40 ? u"msg"
                                              : u"tagname";
        attributes[count++][1] = std::u16string(*value);
    }
    const char16_t* numberName = flags & 0x04   ? u"n"
                                 : flags & 0x01 ? u"count"
                                 : flags & 0x10 ? u"length"
                                 : number != -1 ? u"offset"
                                                : nullptr;
    if (numberName) {
        attributes[count][0] = numberName;
        attributes[count++][1] = DecimalText(number);
    }
    if (number2 != -1) {
        attributes[count][0] = u"offset2";
        attributes[count++][1] = DecimalText(number2);
    }

    if (flags & 0x20) {
        // Update the first entry of that name, through a document over the result text.
        CXmlDocument entries;
        entries.SetDocumentText(target.data(), target.size());
        const std::u16string entryName(name);
        if (entries.FindElement(entryName.c_str())) {
            for (int i = 0; i < count; ++i)
                entries.SetAttributeAt(entries.GetMainPosition(), attributes[i][0].c_str(),
                                       attributes[i][1].c_str());
            target = entries.GetDocumentText();
            return;
        }
    }
    target += u'<';
    target += name;
    for (int i = 0; i < count; ++i) {
        target += u' ';
        target += attributes[i][0];
        target += u"=\"";
        EscapeTextTo(target, attributes[i][1], kEscapeAttribute);
        target += u'"';
    }
    target += u"/>";
}

} // namespace xml

// ---------------------------------------------------------------------------------------------
// Inspection
// ---------------------------------------------------------------------------------------------

size_t CXmlDocument::GetIndexMemoryBytes() const {
    return m_elementIndex.MemoryBytes();
}
