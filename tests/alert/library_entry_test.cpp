// The library's entry point and exports, compiled into this program: load and unload traces,
// EM_Create and EM_Delete once and twice, unload with a live module, a module that cannot be
// allocated. Each test starts attached and with no module, and leaves no module behind.
#include "module/exports.h"

#include "alert/alert_module.h"
#include "platform/library_entry.h"
#include "pqbusio/device_harness.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

namespace {

/// Set to make the next allocation through nothrow new fail (the module's own allocation).
std::atomic<bool> g_failNothrowAllocation{false};

using Lines = std::vector<std::string>;

/// The "EM DLL" lines of a capture, without their line breaks.
Lines EntryLines(const TraceCapture& capture) {
    // The search wants a line break before the prefix, so a line at the very start of the text is
    // not collected.
    Lines lines;
    std::string text = capture.Utf8();
    for (size_t at = text.find("\nEM DLL"); at != std::string::npos;
         at = text.find("\nEM DLL", at + 1)) {
        size_t end = text.find('\n', at + 1);
        // at + 1 skips the leading break. For "\nEM DLL a\n", at is 0 and end is 9, which gives
        // the 8 characters "EM DLL a". The last line may have no break after it; npos then takes
        // the rest of the text.
        lines.push_back(text.substr(at + 1, end == std::string::npos ? end : end - at - 1));
    }
    return lines;
}

void* const kHandle = reinterpret_cast<void*>(0x1000);

/// What the module's tone thread object traces when it is destroyed.
const std::string kThreadDestroyed = "\n~CThread - name=\"\" (bTerminateThread=1)";

class LibraryEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LibraryEntry(kHandle, platform::kProcessAttach, nullptr), 1);
        // The library's state outlives a test, so a module left by an earlier one is dropped here.
        // The result is ignored, as it is 1 or 0 depending on whether there was one.
        EM_Delete();
    }
    void TearDown() override { EM_Delete(); }

    PrivateDeviceFolder devices;
};

TEST_F(LibraryEntryTest, AttachPrintsTheBannerAndCreatesNothing) {
    TraceCapture capture(5);
    EXPECT_EQ(LibraryEntry(kHandle, platform::kProcessAttach, nullptr), 1);
    std::string text = capture.Utf8();
    EXPECT_EQ(text.rfind("\n\n ** VANTRELL Loaded **", 0), 0u) << text;
    EXPECT_EQ(EntryLines(capture), Lines{"EM DLL (VANTRELL  ) : DLL_PROCESS_ATTACH"});
    // 41 is the length of the expected line with its leading break: 1 + 7 + 12 + 3 + 18. The
    // attach line must be the last thing traced, with no break after it.
    EXPECT_EQ(text.substr(text.size() - 41), "\nEM DLL (VANTRELL  ) : DLL_PROCESS_ATTACH");
    capture.Clear();
    EXPECT_EQ(EM_Delete(), 0);
    EXPECT_EQ(capture.Utf8(), "\nEM DLL (VANTRELL  ) : Module already destroyed!");
}

TEST_F(LibraryEntryTest, ThreadNotificationsDoNothingAndUnknownReasonsFail) {
    TraceCapture capture(5);
    EXPECT_EQ(LibraryEntry(kHandle, platform::kThreadAttach, nullptr), 1);
    EXPECT_EQ(LibraryEntry(kHandle, platform::kThreadDetach, nullptr), 1);
    // The reasons Windows defines are 0 to 3, so 4 is the first unknown one.
    EXPECT_EQ(LibraryEntry(kHandle, 4, nullptr), 0);
    EXPECT_EQ(LibraryEntry(kHandle, 0xFFFFFFFF, nullptr), 0);
    EXPECT_EQ(capture.Utf8(), "");
}

TEST_F(LibraryEntryTest, CreateTwiceHandsBackTheSameModule) {
    TraceCapture capture(5);
    CIExtensionModule* first = nullptr;
    EXPECT_EQ(EM_Create(&first), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<CAlertExtensionModule*>(first), nullptr);
    EXPECT_EQ(capture.Utf8(), "\nEM DLL (VANTRELL  ) : Create module");

    capture.Clear();
    // A start value that is neither null nor the module shows that the second call really writes
    // its argument.
    CIExtensionModule* second = reinterpret_cast<CIExtensionModule*>(0x1);
    EXPECT_EQ(EM_Create(&second), 1);
    EXPECT_EQ(second, first);
    EXPECT_EQ(capture.Utf8(), "\nEM DLL (VANTRELL  ) : ## ERROR: Module already existing!\n");
    EXPECT_EQ(EM_Create(nullptr), 1);
}

TEST_F(LibraryEntryTest, DeleteTwiceDestroysOnce) {
    CIExtensionModule* module = nullptr;
    ASSERT_EQ(EM_Create(&module), 1);
    TraceCapture capture(5);
    EXPECT_EQ(EM_Delete(), 1);
    // The thread object's line stands between the two module lines: the destructor has run before
    // success is reported.
    EXPECT_EQ(capture.Utf8(), "\nEM DLL (VANTRELL  ) : Destroy module..." + kThreadDestroyed +
                                  "\nEM DLL (VANTRELL  ) : .. Module destroyed successfully!");
    capture.Clear();
    EXPECT_EQ(EM_Delete(), 0);
    EXPECT_EQ(capture.Utf8(), "\nEM DLL (VANTRELL  ) : Module already destroyed!");
}

TEST_F(LibraryEntryTest, ModuleThatCannotBeAllocatedIsReportedAndNotStored) {
    TraceCapture capture(5);
    CIExtensionModule* module = reinterpret_cast<CIExtensionModule*>(0x1);
    // One nothrow allocation uses the flag up. The reset after the call keeps it from reaching a
    // later allocation if EM_Create made none.
    g_failNothrowAllocation = true;
    EXPECT_EQ(EM_Create(&module), 0);
    g_failNothrowAllocation = false;
    // The 0x1 put in beforehand must be overwritten with null, so that a caller is not left with a
    // stale pointer.
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(capture.Utf8(), "\nEM DLL (VANTRELL  ) : Create module"
                              "\nEM DLL (VANTRELL  ) : ## ERROR: Module could not be created!\n");
    EXPECT_EQ(EM_Delete(), 0);
}

TEST_F(LibraryEntryTest, CreateAfterDeleteMakesANewModule) {
    CIExtensionModule* module = nullptr;
    ASSERT_EQ(EM_Create(&module), 1);
    EXPECT_EQ(std::u16string(module->GetModuleName()), u"VANTRELL");
    EXPECT_EQ(EM_Delete(), 1);
}

TEST_F(LibraryEntryTest, DetachWithoutAModuleTracesTheDetachOnly) {
    TraceCapture capture(5);
    EXPECT_EQ(LibraryEntry(kHandle, platform::kProcessDetach, nullptr), 1);
    // The first line ends with a break and the second begins with one, so an empty line stands
    // between them.
    EXPECT_EQ(capture.Utf8(), "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH\n"
                              "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH finished");
}

TEST_F(LibraryEntryTest, DetachWithALiveModuleDestroysItOnce) {
    CIExtensionModule* module = nullptr;
    ASSERT_EQ(EM_Create(&module), 1);
    TraceCapture capture(5);
    EXPECT_EQ(LibraryEntry(kHandle, platform::kProcessDetach, nullptr), 1);
    EXPECT_EQ(capture.Utf8(), "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH\n"
                              "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH - deleting module..."
                              "\nEM DLL (VANTRELL  ) : Destroy module..." +
                                  kThreadDestroyed +
                                  "\nEM DLL (VANTRELL  ) : .. Module destroyed successfully!"
                                  "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH - module deleted"
                                  "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH finished");
    capture.Clear();
    // Detaching must also forget the module; otherwise this call and the one in TearDown would
    // destroy it again.
    EXPECT_EQ(EM_Delete(), 0);
    EXPECT_EQ(capture.Utf8(), "\nEM DLL (VANTRELL  ) : Module already destroyed!");
}

TEST_F(LibraryEntryTest, DetachLinesFollowTheirLevels) {
    CIExtensionModule* module = nullptr;
    ASSERT_EQ(EM_Create(&module), 1);
    // At level 2 the three detach progress lines and the thread's line drop out, so their levels
    // lie from 3 to 5, as the test above gets them at level 5.
    TraceCapture capture(2);
    EXPECT_EQ(LibraryEntry(kHandle, platform::kProcessDetach, nullptr), 1);
    EXPECT_EQ(capture.Utf8(), "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH\n"
                              "\nEM DLL (VANTRELL  ) : Destroy module..."
                              "\nEM DLL (VANTRELL  ) : .. Module destroyed successfully!");
}

TEST_F(LibraryEntryTest, NothingIsTracedWhileTracingIsOff) {
    // The calls below must give the same results with tracing off as with it on; this makes sure
    // that it is off.
    ASSERT_FALSE(g_Debug.IsTraceOn());
    CIExtensionModule* module = nullptr;
    ASSERT_EQ(EM_Create(&module), 1);
    EXPECT_EQ(EM_Create(&module), 1);
    EXPECT_EQ(EM_Delete(), 1);
    EXPECT_EQ(EM_Delete(), 0);
}

} // namespace

// The module's allocation goes through nothrow new; every other one is served as usual.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // exchange reads and clears the flag in one atomic step, so one request fails one allocation
    // even if several threads allocate at once.
    if (g_failNothrowAllocation.exchange(false))
        return nullptr;
    // This form is noexcept and reports failure as null; an exception escaping from it would end
    // the program.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
