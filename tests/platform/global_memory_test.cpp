// Global memory blocks: text blocks, the handle rules and the test allocator.
#include "platform/global_memory.h"

#include "platform/last_error.h"
#include "support/global_memory_recorder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using Kind = GlobalMemoryRecorder::Operation::Kind;

TEST(GlobalMemory, TextBlockHoldsTheTextAndATerminator) {
    // The recorder has to exist before the allocation, so that it sees the block being taken and
    // later given back.
    GlobalMemoryRecorder recorder;
    char16_t* text = platform::GlobalAllocText(u"<SIP/>");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"<SIP/>");
    const auto operations = recorder.Operations();
    ASSERT_EQ(operations.size(), 1u);
    // Six characters and the terminator make 7 units, or 14 bytes.
    EXPECT_EQ(operations[0].bytes, 7 * sizeof(char16_t));

    // The call also sets the caller's pointer to null, so the freed block cannot be reached
    // through it again.
    platform::GlobalFreeText(text);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(recorder.BlocksInUse(), 0u);
}

TEST(GlobalMemory, EmptyTextGivesNoBlock) {
    GlobalMemoryRecorder recorder;
    EXPECT_EQ(platform::GlobalAllocText(u""), nullptr);
    // Empty text does not even reach the allocator, so a null result here is no sign of failure.
    EXPECT_TRUE(recorder.Operations().empty());
}

TEST(GlobalMemory, FailedAllocationGivesNoBlockAndErrorNotEnoughMemory) {
    GlobalMemoryRecorder recorder;
    // The count starts at 1 and concerns a single allocation: "a" succeeds, "b" fails and "c"
    // succeeds again.
    recorder.FailAllocation(2);
    char16_t* first = platform::GlobalAllocText(u"a");
    // Cleared so that the code below can only come from the failed allocation.
    platform::SetLastError(0);
    EXPECT_EQ(platform::GlobalAllocText(u"b"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorNotEnoughMemory);
    char16_t* third = platform::GlobalAllocText(u"c");
    EXPECT_NE(first, nullptr);
    EXPECT_NE(third, nullptr);
    platform::GlobalFreeText(first);
    platform::GlobalFreeText(third);
}

TEST(GlobalMemory, FreeingNothingIsHarmless) {
    char16_t* text = nullptr;
    platform::GlobalFreeText(text);
    EXPECT_EQ(text, nullptr);
    // Unlike the text form, which accepts null quietly, freeing a null handle returns false and
    // sets an error.
    EXPECT_FALSE(platform::GlobalFreeHandle(nullptr));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
}

// A Linux host frees the module's buffers with free(): block, handle and malloc pointer agree.
TEST(GlobalMemory, BlocksAreMallocBlocksWhoseHandleIsThePointer) {
    // No recorder is set up here, so the block comes from the platform's normal allocator, the one
    // whose blocks have to suit free().
    char16_t* text = platform::GlobalAllocText(u"answer");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(platform::GlobalHandleOf(text), static_cast<void*>(text));
    std::free(text);
}

} // namespace
