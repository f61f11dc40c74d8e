// Internal state types shared by the CXmlDocument sources.
#pragma once

#include "xml/xml_document.h"
#include "xml/xml_file_mode.h"
#include "xml/xml_index.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xml {

/// Named saved positions: 7 buckets chosen by the sum of the name's code units.
struct CSavedPositions {
    static constexpr int kBuckets = 7;
    static constexpr unsigned kSavedMain = 0x1;
    static constexpr unsigned kSavedChild = 0x2;
    static constexpr unsigned kSlotUsed = 0x4;
    static constexpr unsigned kSlotLast = 0x8;

    struct Slot {
        std::u16string name;
        int position = 0;
        unsigned flags = 0;
    };
    /// Each bucket is an array of slots (none until its first use); the last slot carries
    /// kSlotLast, used slots come first.
    std::vector<Slot> buckets[kBuckets];

    static int BucketOf(std::u16string_view name) {
        unsigned sum = 0;
        for (char16_t c : name)
            sum += c;
        return static_cast<int>(sum % kBuckets);
    }
};

/// The attributes of one element as AttributePlacesAt lists them, kept while the text stays the
/// same, so that reading several attributes of one element walks its start tag once.
struct CAttributeCache {
    using Place = CXmlDocument::AttributePlace;
    static constexpr size_t kPlaces = 16;
    int pos = 0;
    std::uint64_t textChanges = ~std::uint64_t{0};
    /// CXmlDocument::kNoAttributePlaces when the tag is not of the listed form.
    size_t count = 0;
    /// The text's storage, in place through the element's start tag, and where the tag lies.
    const char16_t* text = nullptr;
    uint32_t tag = 0;
    uint32_t tagLength = 0;
    /// The places of the element, in one of two lists: the other one keeps those of the element
    /// listed before, which the next listing is offered.
    CXmlDocument::AttributePlace lists[2][kPlaces];
    int listed = 0;
    CXmlDocument::AttributePlace* places = lists[0];
};

/// Decimal text of `value`.
std::u16string DecimalText(int64_t value);

} // namespace xml

// Shared by the parse and the composed text, inline in both: it runs once per message.
inline void CXmlDocument::StartIndex(size_t length) {
    CountTextChange();
    ResetPosition();
    if (m_pSavedPositions)
        for (auto& bucket : m_pSavedPositions->buckets)
            bucket.clear();
    m_iPosNew = 1;
    m_iPosFree = 0;
    m_iPosShifted = 0;
    m_nShift = 0;
    xml::CElementIndex& index = m_elementIndex;
    index.Reserve(static_cast<uint32_t>(length / 64 + 8));
    index[0] = xml::ElementRecord{};
}
