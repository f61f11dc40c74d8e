// Tests of the process facts: thread ids, processor numbers, memory, handles, module file.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <memory>
#include <thread>

namespace {

// Checks facts about the running process against things the test knows or changes itself: a second
// thread, a 64 MiB block, one more open file, the program's own name. The arithmetic of processor
// numbers is tested apart from the machine, with made-up group sizes. The memory and handle tests
// read a counter, make the change and read again, so other activity in the process between the
// readings would shift their results.
struct GroupRow {
    const char* name;
    uint16_t group;
    uint32_t numberInGroup;
    bool found;
    uint32_t number;
};

TEST(Process, ProcessorNumbersCountTheLowerGroupsActiveProcessors) {
    // Active processors by group. Group 2 begins at 64 + 48 = 112, so its number 15 becomes 127,
    // the last of the 128.
    const uint32_t counts[] = {64, 48, 16};
    const GroupRow rows[] = {
        {"group 0 is the number itself", 0, 5, true, 5},
        {"group 1 adds group 0", 1, 3, true, 67},
        {"group 2 adds groups 0 and 1", 2, 15, true, 127},
        {"group beyond the active ones", 3, 0, false, 0},
    };
    for (const GroupRow& row : rows) {
        uint32_t number = 0;
        EXPECT_EQ(
            platform::ProcessorNumberAcrossGroups(row.group, row.numberInGroup, counts, 3, number),
            row.found)
            << row.name;
        if (row.found) {
            EXPECT_EQ(number, row.number) << row.name;
        }
    }
}

TEST(Process, ThreadsHaveTheirOwnIds) {
    const uint32_t mine = platform::GetCurrentThreadId();
    uint32_t other = mine;
    // The thread is joined in the same statement, so other is written before it is compared.
    std::thread([&] { other = platform::GetCurrentThreadId(); }).join();
    EXPECT_NE(mine, 0u);
    EXPECT_NE(other, mine);
    EXPECT_EQ(platform::GetCurrentThreadId(), mine);
}

TEST(Process, ProcessorNumberIsWithinTheMachine) {
    uint32_t number = 9999;
    ASSERT_TRUE(platform::GetCurrentProcessorNumber(number));
    // hardware_concurrency may return 0 when the count is unknown, hence the max; the added 1024
    // keeps the bound loose.
    EXPECT_LT(number, std::max(1u, std::thread::hardware_concurrency()) + 1024u);
}

TEST(Process, MemoryCountersFollowPrivateMemory) {
    platform::ProcessMemoryCounters before;
    ASSERT_TRUE(platform::GetProcessMemoryInfo(before));
    // Linux and Windows fill the extended record; some emulations (Wine) only the basic one,
    // where the page-file usage stands for the private bytes.
    EXPECT_GE(before.cb, platform::kMemoryCountersBasicSize);
    // The size in cb tells how much of the record was filled, so privateBytes is read only when
    // the extended part is there.
    const auto committed = [](const platform::ProcessMemoryCounters& counters) {
        return counters.cb >= platform::kMemoryCountersExtendedSize ? counters.privateBytes
                                                                    : counters.pagefileUsage;
    };
    EXPECT_GT(before.workingSet, 0u);

    constexpr size_t kBlock = 64u << 20;
    std::unique_ptr<char[]> block(new char[kBlock]);
    // The new block is uninitialized. Writing a byte every 4096 makes the system back it with
    // memory; without that the working set need not grow.
    for (size_t i = 0; i < kBlock; i += 4096) {
        block[i] = static_cast<char>(i);
    }
    platform::ProcessMemoryCounters after;
    ASSERT_TRUE(platform::GetProcessMemoryInfo(after));
    // Half the block, 32 MiB, is enough growth, which leaves room for memory given back between
    // the readings.
    EXPECT_GE(committed(after), committed(before) + kBlock / 2);
    EXPECT_GE(after.workingSet, before.workingSet + kBlock / 2);
}

TEST(Process, HandleCountFollowsOpenFiles) {
    uint32_t before = 0;
    ASSERT_TRUE(platform::GetProcessHandleCount(before));
    if (before == 0) {
        // A running process holds its standard streams at least.
        GTEST_SKIP() << "the system does not count the process's handles (Wine)";
    }
    std::FILE* file = std::fopen(VANTRELL_SOURCE_DIR "/CMakeLists.txt", "r");
    ASSERT_NE(file, nullptr);
    uint32_t during = 0;
    // Counted while the file is still open; closing it earlier would take the one additional
    // handle away.
    ASSERT_TRUE(platform::GetProcessHandleCount(during));
    std::fclose(file);
    EXPECT_EQ(during, before + 1);
}

TEST(Process, ModuleFileNameIsThisProgram) {
    const std::u16string name = platform::GetModuleFileName();
    EXPECT_NE(name.find(u"platform_process_test"), std::u16string::npos);
    EXPECT_TRUE(std::filesystem::path(name).is_absolute());
}

} // namespace
