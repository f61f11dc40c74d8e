// The element index: fixed 32-byte element records in 65,536-record segments, addressed by
// 32-bit positions (high 16 bits: segment, low 16 bits: record in the segment).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace xml {

/// One element record: eight 32-bit words.
struct ElementRecord {
    /// Offset of the element's "<", less the document's pending shift when the record carries
    /// it (see CXmlDocument::StartOf, the way to read it).
    int32_t storedStart;
    int32_t length;     ///< Through the end tag (start tag when empty or unended); document: L.
    uint32_t tags;      ///< Low 22 bits: start tag length; high 10 bits: end tag length.
    uint32_t level;     ///< Low 16 bits: nesting level; above them the kRecord... flags.
    int32_t parent;     ///< Parent position (0: the document level).
    int32_t firstChild; ///< First child position, 0 if none.
    int32_t next;       ///< Next sibling (for a released record: the next released position).
    int32_t previous;   ///< Previous sibling; a first child names the last child instead.

    int StartTagLength() const { return static_cast<int>(tags & kStartTagMask); }
    int EndTagLength() const { return static_cast<int>(tags >> kEndTagShift); }
    void SetTagLengths(int startTag, int endTag) {
        tags = static_cast<uint32_t>(startTag) | (static_cast<uint32_t>(endTag) << kEndTagShift);
    }
    void SetStartTagLength(int startTag) { SetTagLengths(startTag, EndTagLength()); }
    void SetEndTagLength(int endTag) { SetTagLengths(StartTagLength(), endTag); }
    int Level() const { return static_cast<int>(level & kLevelMask); }
    void SetLevel(int value) { level = (level & ~kLevelMask) | static_cast<uint32_t>(value); }
    bool Has(uint32_t flag) const { return (level & flag) != 0; }

    static constexpr uint32_t kStartTagMask = 0x3FFFFF;
    static constexpr int kEndTagShift = 22;
    static constexpr uint32_t kLevelMask = 0xFFFF;
};
static_assert(sizeof(ElementRecord) == 32, "an element record is eight 32-bit words");

/// The segmented record array. Every segment but the last holds exactly kSegmentRecords
/// records, the last exactly as many as the capacity needs; records move only when the last
/// segment is reallocated larger.
class CElementIndex {
public:
    static constexpr int kSegmentShift = 16;
    static constexpr uint32_t kSegmentRecords = 1u << kSegmentShift;
    static constexpr uint32_t kRecordMask = kSegmentRecords - 1;
    /// Positions are 32-bit signed: at most this many records.
    static constexpr uint32_t kMaxCapacity = 0x80000000u;

    CElementIndex() = default;
    ~CElementIndex() { Release(); }
    CElementIndex(const CElementIndex&) = delete;
    CElementIndex& operator=(const CElementIndex&) = delete;

    ElementRecord& operator[](int pos) {
        return m_segments[static_cast<uint32_t>(pos) >> kSegmentShift]
                         [static_cast<uint32_t>(pos) & kRecordMask];
    }
    const ElementRecord& operator[](int pos) const {
        return m_segments[static_cast<uint32_t>(pos) >> kSegmentShift]
                         [static_cast<uint32_t>(pos) & kRecordMask];
    }

    /// Records the index can hold without growing.
    uint32_t Capacity() const { return m_capacity; }
    /// Grows the capacity towards `records`, crossing at most one segment boundary: the result
    /// may stay below `records` (call again). Throws std::bad_alloc, leaving the index as it was.
    void Grow(uint32_t records);
    /// Grows until the capacity reaches `records`.
    void Reserve(uint32_t records) {
        if (m_capacity >= records)
            return;
        // A small index takes or grows its inline first segment, as Grow would, without Grow's
        // steps.
        if (m_capacity == 0 && records <= kInlineRecords)
            TakeInlineSegment(records);
        else if (records <= kInlineRecords && m_segments[0] == InlineRecords())
            m_capacity = records;
        else
            ReserveSegments(records);
    }
    /// Frees every segment and the pointer array.
    void Release();
    /// Bytes held by segments and the pointer array.
    size_t MemoryBytes() const;

private:
    /// A small first segment and its pointer array live in the index itself, so that a
    /// message-sized document needs no allocation for its index. The capacity and the counted
    /// memory are the same as with allocated ones.
    static constexpr uint32_t kInlineRecords = 16;
    static constexpr uint32_t kInlinePointerSlots = 4;

    ElementRecord** m_segments = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_pointerSlots = 0;
    ElementRecord* m_inlinePointers[kInlinePointerSlots];
    /// Room for the inline records, which start on a cache line in it wherever the index lies,
    /// two records to a line: a record written by the parse and read back by the getters
    /// touches one line, not two. (An over-aligned member would ask the same of every document
    /// on the stack, which not every target's compiler honours.)
    static constexpr size_t kCacheLine = 64;
    alignas(ElementRecord) unsigned char m_inlineRoom[kInlineRecords * sizeof(ElementRecord) +
                                                      kCacheLine - alignof(ElementRecord)];
    ElementRecord* InlineRecords() const {
        const auto room = reinterpret_cast<uintptr_t>(m_inlineRoom);
        const uintptr_t line = (room + kCacheLine - 1) & ~uintptr_t{kCacheLine - 1};
        return std::launder(reinterpret_cast<ElementRecord*>(line));
    }

    /// An empty index of a small document (every new one) takes its inline first segment, as
    /// Grow would take it, without Grow's steps.
    void TakeInlineSegment(uint32_t records) {
        m_segments = m_inlinePointers;
        m_pointerSlots = kInlinePointerSlots;
        m_segments[0] = InlineRecords();
        m_capacity = records;
    }
    void ReserveSegments(uint32_t records);
    ElementRecord* NewSegment(uint32_t segment, uint32_t records);
    void FreeSegment(ElementRecord* records) const;

    static uint32_t SegmentCount(uint32_t capacity) {
        return (capacity + kRecordMask) >> kSegmentShift;
    }
};

/// The element after `pos` and its descendants in document order, or 0.
inline int NextAfterSubtree(const CElementIndex& index, int pos) {
    while (pos) {
        if (index[pos].next)
            return index[pos].next;
        pos = index[pos].parent;
    }
    return 0;
}

/// The element after `pos` in document order, or 0.
inline int NextInDocumentOrder(const CElementIndex& index, int pos) {
    const int firstChild = index[pos].firstChild;
    return firstChild != 0 ? firstChild : NextAfterSubtree(index, pos);
}

} // namespace xml
