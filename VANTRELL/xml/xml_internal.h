// Internal state types of CXmlDocument that its public header only names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xml {

/// The state of an open file mode. This system never opens one; the type gives the document's
/// file-mode branches a link to hold.
struct CFileMode {
    unsigned modeFlags = 0;
};

/// Named saved positions: 7 buckets by the sum of the name's code units.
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
    /// Each bucket is an array of slots; the last slot carries kSlotLast.
    std::vector<Slot> buckets[kBuckets];
};

} // namespace xml
