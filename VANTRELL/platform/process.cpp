// Process facts that are the same on every platform.
#include "platform/process.h"

namespace platform {

bool ProcessorNumberAcrossGroups(uint16_t group, uint32_t numberInGroup,
                                 const uint32_t *activeCountsPerGroup, size_t groupCount,
                                 uint32_t &number) {
    if (group >= groupCount) {
        return false;
    }
    number = numberInGroup;
    for (size_t lower = 0; lower < group; ++lower) {
        number += activeCountsPerGroup[lower];
    }
    return true;
}

} // namespace platform
