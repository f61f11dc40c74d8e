// The element index: segment growth, one segment boundary per step, records kept in place.
#include "xml/xml_index.h"

#include <gtest/gtest.h>

namespace {

using xml::CElementIndex;

TEST(ElementIndex, GrowsOneSegmentBoundaryAtATime) {
    CElementIndex index;
    index.Grow(10);
    EXPECT_EQ(index.Capacity(), 10u);
    EXPECT_EQ(index.MemoryBytes(), 10 * 32 + 4 * sizeof(void*)); // pointer array of 2*0+4
    index[5].storedStart = 55;

    // The partial first segment becomes full and a second one holds the rest.
    index.Grow(100000);
    EXPECT_EQ(index.Capacity(), 100000u);
    EXPECT_EQ(index[5].storedStart, 55);
    index[99999].storedStart = 99;

    // Beyond the segment after the last one: only to the end of that segment.
    index.Grow(300000);
    EXPECT_EQ(index.Capacity(), 3u * 65536);
    EXPECT_EQ(index[99999].storedStart, 99);
    EXPECT_EQ(index[5].storedStart, 55);

    index.Reserve(300000);
    EXPECT_EQ(index.Capacity(), 300000u);
    // Segment 4 is past the first pointer array of 4: it grew to 2*4+4 entries.
    EXPECT_EQ(index.MemoryBytes(), 300000 * 32 + 12 * sizeof(void*));
    EXPECT_EQ(index[99999].storedStart, 99);

    index.Release();
    EXPECT_EQ(index.Capacity(), 0u);
    EXPECT_EQ(index.MemoryBytes(), 0u);
}

TEST(ElementIndex, EmptyIndexGetsItsFirstSegmentFirst) {
    CElementIndex index;
    index.Grow(200000);
    EXPECT_EQ(index.Capacity(), 65536u);
    index.Grow(65537);
    EXPECT_EQ(index.Capacity(), 65537u);
}

} // namespace
