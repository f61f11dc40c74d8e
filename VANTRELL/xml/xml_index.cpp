// The element index: segment allocation and growth.
#include "xml/xml_index.h"

#include <algorithm>
#include <cstring>

namespace xml {

// Segment 0 takes the inline records when they are enough and not in use.
ElementRecord* CElementIndex::NewSegment(uint32_t segment, uint32_t records) {
    if (segment == 0 && records <= kInlineRecords &&
        (m_capacity == 0 || m_segments[0] != InlineRecords()))
        return InlineRecords();
    return new ElementRecord[records];
}

void CElementIndex::FreeSegment(ElementRecord* records) const {
    if (records != InlineRecords())
        delete[] records;
}

void CElementIndex::Grow(uint32_t records) {
    records = std::min(records, kMaxCapacity);
    if (records <= m_capacity)
        return;
    if (m_capacity == 0 && records <= kInlineRecords) {
        TakeInlineSegment(records);
        return;
    }
    const uint32_t segments = SegmentCount(m_capacity);
    const uint32_t lastSegment = segments == 0 ? 0 : segments - 1;
    // At most one segment boundary per call: end at the end of the segment after the last one
    // (an empty index gets its first segment).
    const uint64_t limit = static_cast<uint64_t>(segments == 0 ? 1 : lastSegment + 2)
                           << kSegmentShift;
    records = static_cast<uint32_t>(std::min<uint64_t>(records, limit));
    const uint32_t newLastSegment = (records - 1) >> kSegmentShift;
    const uint32_t newLastRecords = records - (newLastSegment << kSegmentShift);
    const uint32_t oldLastRecords = m_capacity - (lastSegment << kSegmentShift);

    // The inline first segment grows in place while its records are enough.
    if (segments != 0 && m_segments[0] == InlineRecords() && newLastSegment == 0 &&
        records <= kInlineRecords) {
        m_capacity = records;
        return;
    }

    // Allocate everything first, so that a failure leaves the index unchanged.
    const auto freeSegment = [this](ElementRecord* records) { FreeSegment(records); };
    using Segment = std::unique_ptr<ElementRecord, decltype(freeSegment)>;
    std::unique_ptr<ElementRecord*[]> pointers;
    ElementRecord** pointerArray = m_segments;
    uint32_t pointerSlots = m_pointerSlots;
    if (newLastSegment >= m_pointerSlots) {
        pointerSlots = 2 * newLastSegment + 4;
        if (m_segments == nullptr && pointerSlots <= kInlinePointerSlots) {
            pointerArray = m_inlinePointers;
        } else {
            pointers.reset(new ElementRecord*[pointerSlots]());
            pointerArray = pointers.get();
        }
    }
    Segment filled(nullptr, freeSegment); // a full replacement of a partial last segment
    if (segments != 0 && newLastSegment > lastSegment && oldLastRecords < kSegmentRecords)
        filled.reset(NewSegment(lastSegment, kSegmentRecords));
    Segment last(NewSegment(newLastSegment, newLastRecords), freeSegment);

    if (pointerArray != m_segments) {
        if (m_segments)
            std::copy(m_segments, m_segments + segments, pointerArray);
        if (m_segments != m_inlinePointers)
            delete[] m_segments;
        m_segments = pointerArray;
        pointers.release();
        m_pointerSlots = pointerSlots;
    }
    if (segments != 0 && newLastSegment == lastSegment) {
        std::memcpy(static_cast<void*>(last.get()), m_segments[lastSegment],
                    oldLastRecords * sizeof(ElementRecord));
        FreeSegment(m_segments[lastSegment]);
    } else if (filled) {
        std::memcpy(static_cast<void*>(filled.get()), m_segments[lastSegment],
                    oldLastRecords * sizeof(ElementRecord));
        FreeSegment(m_segments[lastSegment]);
        m_segments[lastSegment] = filled.release();
    }
    m_segments[newLastSegment] = last.release();
    m_capacity = records;
}

void CElementIndex::ReserveSegments(uint32_t records) {
    records = std::min(records, kMaxCapacity);
    while (m_capacity < records)
        Grow(records);
}

void CElementIndex::Release() {
    const uint32_t segments = SegmentCount(m_capacity);
    for (uint32_t i = 0; i < segments; ++i)
        FreeSegment(m_segments[i]);
    if (m_segments != nullptr && m_segments != m_inlinePointers)
        delete[] m_segments;
    m_segments = nullptr;
    m_capacity = 0;
    m_pointerSlots = 0;
}

size_t CElementIndex::MemoryBytes() const {
    return size_t{m_capacity} * sizeof(ElementRecord) + size_t{m_pointerSlots} * sizeof(void*);
}

} // namespace xml
