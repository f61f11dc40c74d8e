// The element index: segment allocation and growth.
#include "xml/xml_index.h"

#include <algorithm>
#include <cstring>

namespace xml {

namespace {

ElementRecord* NewSegment(uint32_t records) {
    return new ElementRecord[records];
}

} // namespace

void CElementIndex::Grow(uint32_t records) {
    records = std::min(records, kMaxCapacity);
    if (records <= m_capacity)
        return;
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

    // Allocate everything first, so that a failure leaves the index unchanged.
    std::unique_ptr<ElementRecord*[]> pointers;
    uint32_t pointerSlots = m_pointerSlots;
    if (newLastSegment >= m_pointerSlots) {
        pointerSlots = 2 * newLastSegment + 4;
        pointers.reset(new ElementRecord*[pointerSlots]());
    }
    std::unique_ptr<ElementRecord[]> filled; // a full replacement of a partial last segment
    if (segments != 0 && newLastSegment > lastSegment && oldLastRecords < kSegmentRecords)
        filled.reset(NewSegment(kSegmentRecords));
    std::unique_ptr<ElementRecord[]> last(NewSegment(newLastRecords));

    if (pointers) {
        if (m_segments)
            std::copy(m_segments, m_segments + segments, pointers.get());
        delete[] m_segments;
        m_segments = pointers.release();
        m_pointerSlots = pointerSlots;
    }
    if (segments != 0 && newLastSegment == lastSegment) {
        std::memcpy(static_cast<void*>(last.get()), m_segments[lastSegment],
                    oldLastRecords * sizeof(ElementRecord));
        delete[] m_segments[lastSegment];
    } else if (filled) {
        std::memcpy(static_cast<void*>(filled.get()), m_segments[lastSegment],
                    oldLastRecords * sizeof(ElementRecord));
        delete[] m_segments[lastSegment];
        m_segments[lastSegment] = filled.release();
    }
    m_segments[newLastSegment] = last.release();
    m_capacity = records;
}

void CElementIndex::Reserve(uint32_t records) {
    records = std::min(records, kMaxCapacity);
    while (m_capacity < records)
        Grow(records);
}

void CElementIndex::Release() {
    const uint32_t segments = SegmentCount(m_capacity);
    for (uint32_t i = 0; i < segments; ++i)
        delete[] m_segments[i];
    delete[] m_segments;
    m_segments = nullptr;
    m_capacity = 0;
    m_pointerSlots = 0;
}

size_t CElementIndex::MemoryBytes() const {
    return size_t{m_capacity} * sizeof(ElementRecord) + size_t{m_pointerSlots} * sizeof(void*);
}

} // namespace xml
