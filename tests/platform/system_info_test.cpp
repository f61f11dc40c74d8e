// System facts: the system's answers and their replacement by a test.
#include "platform/system_info.h"

#include "platform/tooling/program.h"

#include <gtest/gtest.h>

namespace {

// Checks the system folders and processor architectures that the platform layer reports, and then
// their replacement by functions a test supplies. The folder tests are bound to one system and
// skip themselves on the other. SetSystemInfoForTesting returns the answers that were in force
// before, and these have to be handed back at the end, or later tests would see the replaced ones.
TEST(SystemInfo, LinuxOffersNoWow64Folder) {
    if (platform::CurrentSystemKind() != platform::SystemKind::Linux) {
        GTEST_SKIP() << "the Linux library folder and the missing WOW64 query";
    }
    EXPECT_EQ(platform::GetSystemDirectory(), u"/usr/lib");
    EXPECT_FALSE(platform::GetSystemWow64Directory().has_value());
}

TEST(SystemInfo, WindowsNamesItsSystemAndWow64Folders) {
    if (platform::CurrentSystemKind() != platform::SystemKind::Windows) {
        GTEST_SKIP() << "the System32 and SysWOW64 folders of 64-bit Windows";
    }
    const std::u16string system = platform::GetSystemDirectory();
    // Has to end the test on failure, because the lines below index into the text.
    ASSERT_GT(system.size(), 3u);
    EXPECT_EQ(system[1], u':');
    EXPECT_NE(system.back(), u'\\');
    const std::optional<std::u16string> wow64 = platform::GetSystemWow64Directory();
    ASSERT_TRUE(wow64.has_value()); // offered by every 64-bit Windows
    EXPECT_NE(*wow64, system);
}

TEST(SystemInfo, ProcessArchitectureIsKnownAndSharedByTheSystem) {
    const uint16_t process = platform::GetProcessorArchitecture();
    EXPECT_NE(process, platform::kProcessorArchitectureUnknown);
    const auto native = platform::GetNativeProcessorArchitecture();
    ASSERT_TRUE(native.has_value());
    // A 64-bit process runs on a system of its own architecture.
    if (process == platform::kProcessorArchitectureAmd64 ||
        process == platform::kProcessorArchitectureArm64) {
        // A process of another architecture, such as a 32-bit one, may run on a system that
        // differs from it, so nothing is compared then.
        EXPECT_EQ(*native, process);
    }
}

TEST(SystemInfo, TestAnswersReplaceAndRestore) {
    // Kept to prove at the end that the earlier answer is back.
    const std::u16string systemDirectory = platform::GetSystemDirectory();
    platform::SystemInfoForTesting answers;
    answers.systemDirectory = [] { return std::u16string(u"C:\\Windows\\System32"); };
    answers.wow64SystemDirectory = [] {
        return std::optional<std::u16string>(u"C:\\Windows\\SysWOW64");
    };
    // The empty optional stands for a system that cannot name its architecture.
    answers.nativeProcessorArchitecture = [] { return std::optional<uint16_t>(); };
    answers.processorArchitecture = [] { return platform::kProcessorArchitectureIa64; };
    const platform::SystemInfoForTesting before = platform::SetSystemInfoForTesting(answers);

    EXPECT_EQ(platform::GetSystemDirectory(), u"C:\\Windows\\System32");
    EXPECT_EQ(platform::GetSystemWow64Directory(), u"C:\\Windows\\SysWOW64");
    EXPECT_FALSE(platform::GetNativeProcessorArchitecture().has_value());
    EXPECT_EQ(platform::GetProcessorArchitecture(), platform::kProcessorArchitectureIa64);

    // The EXPECT checks above do not leave the test when they fail, so the restore is reached in
    // that case too.
    platform::SetSystemInfoForTesting(before);
    EXPECT_EQ(platform::GetSystemDirectory(), systemDirectory);
    EXPECT_TRUE(platform::GetNativeProcessorArchitecture().has_value());
}

} // namespace
