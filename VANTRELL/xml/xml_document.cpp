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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using xml::CElementIndex;
using xml::ElementRecord;

// ---------------------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------------------

// SetDocumentText(nullptr) would first empty a text, a result and an index that a new document
// does not have yet: parsing the empty text is all that it leaves to do.
CXmlDocument::CXmlDocument() {
    InitDocument();
    Parse();
}

CXmlDocument::CXmlDocument(TextFollows) noexcept {}

CXmlDocument::~CXmlDocument() {
    if (m_pFileMode)
        Close();
}

void CXmlDocument::InitDocument() {
    m_pFileMode.reset();
    m_pSavedPositions.reset();
    m_elementIndex.Release();
    m_nDocFlags = 0;
}

namespace {

#if defined(__SSE2__)
/// Length of the zero-terminated `text`, eight characters a step. The loads are aligned 16-byte
/// blocks: one never reaches into a page that the text does not touch, but the first and last
/// ones read bytes around the text in their blocks (their values are masked off or never looked
/// at), which the address and thread sanitizers would report as accesses to other objects.
__attribute__((no_sanitize("address", "thread"))) size_t TextLength(const char16_t* text) {
    const auto address = reinterpret_cast<uintptr_t>(text);
    if (address % sizeof(char16_t) != 0)
        return std::char_traits<char16_t>::length(text);
    const auto* block = reinterpret_cast<const __m128i*>(address & ~uintptr_t{15});
    const __m128i zero = _mm_setzero_si128();
    // The characters of the first block in front of the text do not count.
    auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(*block, zero))) &
                 (~0u << (address & 15));
    while (found == 0)
        found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(*++block, zero)));
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + __builtin_ctz(found);
    return (end - address) / sizeof(char16_t);
}
#else
size_t TextLength(const char16_t* text) {
    return std::char_traits<char16_t>::length(text);
}
#endif

} // namespace

bool CXmlDocument::SetDocumentText(const char16_t* text) {
    return SetDocumentText(text, text ? TextLength(text) : 0);
}

namespace {

/// Whether `p` points into the storage of `s`.
bool Holds(const std::u16string& s, const char16_t* p) {
    const std::less<const char16_t*> before;
    return !before(p, s.data()) && !before(s.data() + s.capacity(), p);
}

} // namespace

bool CXmlDocument::SetDocumentText(const char16_t* text, size_t length) {
    if (IsFileModeOpen())
        return false;
    m_strResult.clear();
    try {
        if (text == nullptr || length > kMaxTextLength) {
            std::u16string().swap(m_strDoc);
            m_pElementIndex->Release();
            if (text != nullptr)
                xml::AddResultEntry(m_strResult, u"text_too_long", std::nullopt, 0, -1);
            Parse();
        } else if (!Holds(m_strDoc, text) && !Holds(m_strResult, text)) {
            // Sized first, the parse writes the text in place: only characters beyond the old
            // size are filled before, and larger storage does not take the old text along. New
            // storage gets the room that edits grow a text by, so that a message edited after
            // the parse (a request answered in place) is not moved by its first edit.
            if (m_strDoc.capacity() < length) {
                std::u16string().swap(m_strDoc);
                GrowText(length);
            }
            m_strDoc.resize(length);
            Parse(text, length, m_strDoc.data());
        } else {
            m_strDoc.assign(text, length);
            Parse();
        }
    } catch (...) {
        // Out of memory in the middle: the text and the index would disagree, so the document
        // is left empty. The empty text's index is the inline first segment, which allocates
        // nothing.
        std::u16string().swap(m_strDoc);
        m_strResult.clear();
        m_pElementIndex->Release();
        Parse();
        throw;
    }
    return IsWellFormed();
}

bool CXmlDocument::IsWellFormed() const {
    if (m_nDocFlags & (kDocFileRead | kDocFileWrite))
        return FileModeWellFormed();
    const CElementIndex& index = *m_pElementIndex;
    const ElementRecord& document = index[0];
    return !document.Has(kRecordNotWellFormed) && document.firstChild != 0 &&
           index[document.firstChild].next == 0;
}

bool CXmlDocument::SetComposedText(std::u16string_view text) {
    if (IsFileModeOpen())
        return false;
    const bool wellFormed = SetDocumentText(text.data(), text.size());
    m_nDocFlags |= kDocModified;
    return wellFormed;
}

// ---------------------------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------------------------

namespace {

/// An element whose start tag is open, or the document level at the bottom of the stack: its
/// position, where its name stands in the text (names are not copied), and its children so
/// far. The children's links to their parent and the first child's link to the last one are
/// written when the element closes, so that adding a child touches only its previous sibling.
struct OpenElement {
    int pos;
    uint32_t nameLength;
    const char16_t* name;
    int firstChild;
    int lastChild;
};

/// The stack of open elements: a few entries inline, doubled on the heap beyond them.
class OpenElements {
public:
    size_t Size() const { return m_size; }
    OpenElement& operator[](size_t i) { return m_data[i]; }
    OpenElement& Top() { return m_data[m_size - 1]; }
    void Push(const OpenElement& element) {
        if (m_size == m_capacity)
            Double();
        m_data[m_size++] = element;
    }
    void Pop() { --m_size; }
    void Resize(size_t size) { m_size = size; }

private:
    static constexpr size_t kInline = 32;
    OpenElement m_inline[kInline];
    std::unique_ptr<OpenElement[]> m_heap;
    OpenElement* m_data = m_inline;
    size_t m_size = 0;
    size_t m_capacity = kInline;

    void Double() {
        std::unique_ptr<OpenElement[]> larger(new OpenElement[m_capacity * 2]);
        std::copy(m_data, m_data + m_size, larger.get());
        m_heap = std::move(larger);
        m_data = m_heap.get();
        m_capacity *= 2;
    }
};

/// Writes the child links of a closing element (or of the document level) into its record.
void LinkChildren(CElementIndex& index, const OpenElement& element) {
    if (element.firstChild == 0)
        return;
    index[element.pos].firstChild = element.firstChild;
    index[element.firstChild].previous = element.lastChild;
}

} // namespace

/// Builds the element index from the text in one pass (see BuildTree for the tree rules).
void CXmlDocument::Parse() {
    Parse(m_strDoc.data(), m_strDoc.size(), nullptr);
}

void CXmlDocument::Parse(const char16_t* text, size_t length, char16_t* copyTo) {
    ResetPosition();
    if (m_pSavedPositions)
        for (auto& bucket : m_pSavedPositions->buckets)
            bucket.clear();
    m_iPosNew = 1;
    m_iPosFree = 0;
    CElementIndex& index = *m_pElementIndex;
    const uint32_t records = static_cast<uint32_t>(length / 64 + 8);
    if (index.Capacity() < records)
        index.Reserve(records);
    index[0] = ElementRecord{};
    if (length == 0)
        return;
    BuildTree(text, length, copyTo);
    // Read after the build: growing the index can move the first segment's records.
    const ElementRecord& root = index[0];
    if (root.firstChild == 0)
        xml::AddResultEntry(m_strResult, u"no_root_element", std::nullopt, 0, -1);
    else if (index[root.firstChild].next != 0)
        xml::AddResultEntry(m_strResult, u"root_has_sibling", std::nullopt, 0, -1);
}

// The tree builder. Start tags become records linked as the last child of the current parent;
// an end tag closes the innermost open element of its name, and the open elements above that
// one are closed as unended: they keep only their start tag, and their children follow them as
// siblings. Records hold lengths and links only; names stay in the text. The common nodes (a
// complete start tag within the limits, the end tag of the innermost open element) are taken
// in place; every other markup node goes through the scanner's general path.
void CXmlDocument::BuildTree(const char16_t* const text, const size_t length,
                             char16_t* const copyTo) {
    CElementIndex& index = *m_pElementIndex;
    const char16_t* const end = text + length;
    const auto offset = [text](const char16_t* at) { return static_cast<int32_t>(at - text); };

    // The copy follows the scan a block behind, while the block is still in the cache; a large
    // text goes past the cache, as nothing reads it soon. Small blocks spread those stores over
    // the scan, where they overlap with its work, instead of stalling it in long bursts.
    constexpr size_t kCopyBlock = 1024;
    constexpr size_t kStreamLength = size_t{1} << 20;
    const bool stream = length >= kStreamLength;
    const char16_t* copied = text;
    const char16_t* copyNext = copyTo ? text + kCopyBlock : end;
    auto copyThrough = [&](const char16_t* through) {
        xml::CopyCharacters(copyTo + (copied - text), copied, static_cast<size_t>(through - copied),
                            stream);
        copied = through;
        copyNext = through + kCopyBlock;
    };
    // Blocks end on a cache line of the target, so that each streamed line is written whole
    // by one block.
    auto copyLinesThrough = [&](const char16_t* through) {
        const auto target = reinterpret_cast<uintptr_t>(copyTo + (through - text));
        copyThrough(through - target % 64 / sizeof(char16_t));
    };

    std::u16string scanResults;
    xml::CNodeScanner scanner(text, length, &scanResults);
    xml::ScannedNode node;
    OpenElements open;
    open.Push({0, 0, nullptr, 0, 0});
    bool levelsStale = false;
    // Positions come in order (a parse releases nothing); the text limit keeps the element count
    // below the position limit.
    int nextPos = m_iPosNew;
    uint32_t capacity = index.Capacity();
    auto newPosition = [&] {
        if (static_cast<uint32_t>(nextPos) < capacity)
            return nextPos++;
        m_iPosNew = nextPos;
        const int pos = AllocatePosition();
        nextPos = m_iPosNew;
        capacity = index.Capacity();
        return pos;
    };

    auto markError = [&](int at) {
        index[0].level |= kRecordNotWellFormed;
        index[at].level |= kRecordContentError;
    };
    // A new element from its start tag [start, start + tagLength), the last child of the
    // innermost open element.
    auto addElement = [&](const char16_t* start, size_t tagLength, const char16_t* name,
                          const char16_t* nameEnd, bool empty) {
        OpenElement& parent = open.Top();
        const int pos = newPosition();
        uint32_t level = static_cast<uint32_t>(open.Size() - 1);
        int previous = parent.lastChild;
        if (previous != 0) {
            index[previous].next = pos;
        } else {
            parent.firstChild = pos;
            level |= kRecordFirstChild;
        }
        parent.lastChild = pos;
        const auto tag = static_cast<int32_t>(tagLength);
        index[pos] = ElementRecord{
            offset(start), tag, static_cast<uint32_t>(tag), level, parent.pos, 0, 0, previous};
        if (!empty)
            open.Push({pos, static_cast<uint32_t>(nameEnd - name), name, 0, 0});
    };
    // Closes the innermost open element with its end tag, which ends at `tagEnd`.
    auto closeInnermost = [&](const char16_t* tagEnd, size_t endTagLength) {
        const OpenElement& top = open.Top();
        ElementRecord& r = index[top.pos];
        r.length = offset(tagEnd) - r.start;
        r.tags |= static_cast<uint32_t>(endTagLength) << ElementRecord::kEndTagShift;
        LinkChildren(index, top);
        open.Pop();
    };
    // Closes open[from..] as unended, innermost first, their children moving up to the
    // parent of open[from] in document order; each element moves at most once in a parse.
    auto closeUnended = [&](size_t from, size_t offset2) {
        if (from >= open.Size())
            return;
        OpenElement& up = open[from - 1];
        index[0].level |= kRecordNotWellFormed;
        bool error = false;
        for (size_t k = open.Size(); k-- > from;) {
            ElementRecord& r = index[open[k].pos];
            r.level |= kRecordUnended;
            r.SetEndTagLength(0);
            r.length = r.StartTagLength();
            error |= r.Has(kRecordContentError);
            r.level &= ~kRecordContentError;
            xml::AddResultEntry(m_strResult, u"unended_start_tag",
                                std::u16string_view(open[k].name, open[k].nameLength), 0, r.start,
                                static_cast<int>(offset2));
        }
        if (error)
            index[up.pos].level |= kRecordContentError;
        // open[from] is the last child of `up`; the children of each closed element follow it.
        int last = up.lastChild;
        for (size_t k = from; k < open.Size(); ++k) {
            const OpenElement& closed = open[k];
            if (closed.firstChild == 0)
                continue;
            ElementRecord& first = index[closed.firstChild];
            first.level &= ~kRecordFirstChild;
            first.previous = last;
            index[last].next = closed.firstChild;
            for (int c = closed.firstChild; c != 0; c = index[c].next)
                index[c].parent = up.pos;
            last = closed.lastChild;
            levelsStale = true;
        }
        up.lastChild = last;
        open.Resize(from);
    };

    for (const char16_t* p = text;;) {
        p = xml::FindMarkup(p, end);
        if (p == end)
            break;
        if (p >= copyNext)
            copyLinesThrough(p);
        const char16_t next = p + 1 != end ? p[1] : u'\0';
        if (next == '/') {
            const OpenElement& top = open.Top();
            const size_t tagLength = top.nameLength + 3;
            if (open.Size() > 1 && tagLength <= static_cast<size_t>(kMaxEndTagLength) &&
                static_cast<size_t>(end - p) >= tagLength && p[tagLength - 1] == '>' &&
                xml::SameCharacters(p + 2, top.name, top.nameLength)) {
                p += tagLength;
                closeInnermost(p, tagLength);
                continue;
            }
        } else if (xml::Is(next, xml::kCharTagStart)) {
            const char16_t* nameEnd;
            bool empty = false;
            const char16_t* const gt = scanner.ScanStartTagFromName(p + 1, nameEnd, empty);
            if (gt != end && gt + 1 - p <= kMaxStartTagLength &&
                open.Size() <= static_cast<size_t>(kMaxLevel) + 1) {
                addElement(p, static_cast<size_t>(gt + 1 - p), p + 1, nameEnd, empty);
                p = gt + 1;
                continue;
            }
        }
        scanner.SetOffset(static_cast<size_t>(p - text));
        const int kind = scanner.ScanMarkup(node);
        p = text + scanner.Offset();
        if (kind == kNodeElement) {
            const bool deep = open.Size() > static_cast<size_t>(kMaxLevel) + 1;
            if (deep || node.length > static_cast<size_t>(kMaxStartTagLength)) {
                markError(open.Top().pos);
                xml::AddResultEntry(m_strResult, deep ? u"nesting_too_deep" : u"tag_too_long",
                                    std::nullopt, 0, static_cast<int>(node.start));
                continue;
            }
            addElement(text + node.start, node.length, text + node.nameStart, text + node.nameEnd,
                       node.empty);
        } else if (kind == xml::kScanEndTag) {
            if (node.length > static_cast<size_t>(kMaxEndTagLength)) {
                markError(open.Top().pos);
                xml::AddResultEntry(m_strResult, u"tag_too_long", std::nullopt, 0,
                                    static_cast<int>(node.start));
                continue;
            }
            const std::u16string_view name(text + node.nameStart, node.nameEnd - node.nameStart);
            size_t k = open.Size();
            while (k > 1 && !(open[k - 1].nameLength == name.size() &&
                              xml::SameCharacters(open[k - 1].name, name.data(), name.size())))
                --k;
            if (k == 1) {
                markError(open.Top().pos);
                xml::AddResultEntry(m_strResult, u"lone_end_tag", name, 0,
                                    static_cast<int>(node.start));
                continue;
            }
            closeUnended(k, node.start + 1);
            closeInnermost(p, node.length);
        } else if (kind == xml::kScanError) {
            markError(open.Top().pos);
            m_strResult += scanResults;
        }
    }
    closeUnended(1, length);
    LinkChildren(index, open[0]);
    m_iPosNew = nextPos;
    index[0].length = static_cast<int32_t>(length);
    if (copyTo) {
        copyThrough(end);
        if (stream)
            xml::StreamFence();
    }
    if (levelsStale)
        RecomputeLevels();
}

/// Sets every level from the tree, after unended elements moved their children up.
void CXmlDocument::RecomputeLevels() {
    CElementIndex& index = *m_pElementIndex;
    for (int pos = index[0].firstChild; pos != 0; pos = xml::NextInDocumentOrder(index, pos)) {
        ElementRecord& r = index[pos];
        r.SetLevel(r.parent ? index[r.parent].Level() + 1 : 0);
    }
}

int CXmlDocument::AllocatePosition() {
    CElementIndex& index = *m_pElementIndex;
    if (m_iPosFree != 0) {
        const int pos = m_iPosFree;
        m_iPosFree = index[pos].next;
        index[pos].level = 0;
        return pos;
    }
    if (static_cast<uint32_t>(m_iPosNew) >= index.Capacity()) {
        if (index.Capacity() >= CElementIndex::kMaxCapacity)
            return 0;
        index.Grow(index.Capacity() + index.Capacity() / 2);
    }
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

xml::ElementInfo CXmlDocument::GetElementInfo(int pos) const {
    const ElementRecord& r = (*m_pElementIndex)[pos];
    xml::ElementInfo info;
    info.start = r.start;
    info.length = r.length;
    info.startTagLength = r.StartTagLength();
    info.endTagLength = r.EndTagLength();
    info.level = r.Level();
    info.flags = r.level & ~ElementRecord::kLevelMask;
    info.parent = r.parent;
    info.firstChild = r.firstChild;
    info.nextSibling = r.next;
    info.previousSibling = r.previous;
    return info;
}

int CXmlDocument::GetRootElement() const {
    return (*m_pElementIndex)[0].firstChild;
}

int CXmlDocument::GetNextElement(int pos) const {
    return xml::NextInDocumentOrder(*m_pElementIndex, pos);
}

size_t CXmlDocument::GetIndexMemoryBytes() const {
    return m_pElementIndex->MemoryBytes();
}
