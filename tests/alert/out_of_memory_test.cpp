// Out of memory on every path the host drives: each allocation of a slot's work fails in turn
// (operator new and the global memory blocks), until a run completes with none failed. No run
// may let an exception reach the host or leak (the address sanitizer's leak check at exit), and
// after each the module answers the next call as usual.
#include "module/exports.h"

#include "alert/alert_driver.h"
#include "alert/alert_module.h"
#include "platform/library_entry.h"
#include "pqbusio/device_harness.h"
#include "support/allocation_failure.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace alert_test;

/// The host: a TestHost whose own work is not counted, so that only the module's allocations
/// fail. It answers the configuration query with beeping on and every status query with an
/// error state.
class UncountedHost final : public CIExtensionHost {
public:
    UncountedHost() {
        m_host.SetRequestHandler([](const std::u16string& text) {
            const bool configuration = text.find(u"OC=\"E001\"") != std::u16string::npos;
            return HostReply::Text(configuration ? Answer(0xE001, 0, 1) : Answer(0x230F, 0, 3));
        });
    }
    int SendRequest(CIExtensionModule* module, char16_t** buffer, uint32_t timeoutMs) override {
        allocation_failure::Uncounted uncounted;
        return m_host.SendRequest(module, buffer, timeoutMs);
    }
    int SendNotification(CIExtensionModule* module, char16_t** buffer) override {
        allocation_failure::Uncounted uncounted;
        return m_host.SendNotification(module, buffer);
    }
    int ModuleStarted(CIExtensionModule* module, int started) override {
        allocation_failure::Uncounted uncounted;
        return m_host.ModuleStarted(module, started);
    }

private:
    TestHost m_host;
};

/// Hands `text` to a message entry point as the host does and frees what comes back.
int Exchange(int (CIExtensionModule::*entry)(char16_t**), CIExtensionModule& module,
             const std::u16string& text) {
    char16_t* buffer;
    {
        allocation_failure::Uncounted uncounted;
        buffer = platform::GlobalAllocText(text);
    }
    const int result = (module.*entry)(&buffer);
    allocation_failure::Uncounted uncounted;
    platform::GlobalFreeText(buffer);
    return result;
}

/// The reply entry answers 1 whatever happens inside.
void Reply(CIExtensionModule& module, const std::u16string& text) {
    EXPECT_EQ(Exchange(&CIExtensionModule::ProcessReplyBuffer, module, text), 1);
}

// The host's messages, made before any countdown: only the module's allocations are counted.
const std::u16string kErrorAlert = AlertMessage(3);
const std::u16string kOkAlert = HostMessage(0x2322, 0, ByteData(1));
const std::u16string kPendingRequest = HostMessage(0x2240, 0, u"");
const std::u16string kAcknowledgeRequest = HostMessage(0x2241, 0, u"");
const std::u16string kOtherCabinetRequest = HostMessage(0x2240, 0, u"", kCabinet + 1);
const std::u16string kUnservedRequest = HostMessage(0x1234, 0, u"");
const std::u16string kWarningSequence =
    HostMessage(0xE002, 0x0401, u"<STATUS>0</STATUS><DATA Type=\"BINARY\">B80B000014000000</DATA>");
const std::u16string kBeepOff = HostMessage(0xE002, 0x0400, ByteData(0));
const std::u16string kBeepOn = HostMessage(0xE002, 0x0400, ByteData(1));
const std::u16string kMailOn = HostMessage(0xE002, 0x0410, ByteData(1));
const std::u16string kAdminOn = HostMessage(0xE002, 0x0420, ByteData(1));

int Request(CIExtensionModule& module, const std::u16string& text) {
    return Exchange(&CIExtensionModule::ProcessRequestBuffer, module, text);
}

/// Asks whether alerts are pending: true when the module answers the request as served.
bool AnswersPending(CIExtensionModule& module) {
    char16_t* buffer = platform::GlobalAllocText(kPendingRequest);
    const int result = module.ProcessRequestBuffer(&buffer);
    const std::u16string answer = buffer != nullptr ? buffer : u"";
    platform::GlobalFreeText(buffer);
    return result == 1 && answer.find(u"<DATA Type=\"BYTE\">") != std::u16string::npos;
}

/// A path of the host's: `prepare` brings a fresh module where the path starts (not counted),
/// `run` is the path whose allocations fail in turn.
struct Path {
    const char* name;
    std::function<void(CIExtensionModule&, UncountedHost&)> prepare;
    std::function<void(CIExtensionModule&, UncountedHost&)> run;
};

void Start(CIExtensionModule& module, UncountedHost& host) {
    module.SetCabinetNumber(kCabinet);
    module.Start(&host, 0);
}

void StartWithAlert(CIExtensionModule& module, UncountedHost& host) {
    Start(module, host);
    Reply(module, kErrorAlert);
}

const Path kPaths[] = {
    {"SetCabinetNumber", [](CIExtensionModule&, UncountedHost&) {},
     [](CIExtensionModule& module, UncountedHost&) { module.SetCabinetNumber(kCabinet); }},
    {"Start", [](CIExtensionModule& module, UncountedHost&) { module.SetCabinetNumber(kCabinet); },
     [](CIExtensionModule& module, UncountedHost& host) { module.Start(&host, 0); }},
    {"alert (status query, pending alert, notification, tone)", Start,
     [](CIExtensionModule& module, UncountedHost&) { Reply(module, kErrorAlert); }},
    {"alert with the status OK", StartWithAlert,
     [](CIExtensionModule& module, UncountedHost&) { Reply(module, kOkAlert); }},
    {"request: alerts pending", StartWithAlert,
     [](CIExtensionModule& module, UncountedHost&) { Request(module, kPendingRequest); }},
    {"request: acknowledge (tone stopped, notification)", StartWithAlert,
     [](CIExtensionModule& module, UncountedHost&) { Request(module, kAcknowledgeRequest); }},
    {"request for another cabinet", StartWithAlert,
     [](CIExtensionModule& module, UncountedHost&) { Request(module, kOtherCabinetRequest); }},
    {"request not served", Start,
     [](CIExtensionModule& module, UncountedHost&) { Request(module, kUnservedRequest); }},
    {"pushed warning sequence", Start,
     [](CIExtensionModule& module, UncountedHost&) { Reply(module, kWarningSequence); }},
    {"beep switched off and on with an alert pending", StartWithAlert,
     [](CIExtensionModule& module, UncountedHost&) {
         Reply(module, kBeepOff);
         Reply(module, kBeepOn);
     }},
    {"mail and admin switches", Start,
     [](CIExtensionModule& module, UncountedHost&) {
         Reply(module, kMailOn);
         Reply(module, kAdminOn);
     }},
    {"Stop after a tone was started", StartWithAlert,
     [](CIExtensionModule& module, UncountedHost&) { module.Stop(); }},
};

class OutOfMemory : public ::testing::Test {
protected:
    void TearDown() override { EM_Delete(); }

    PrivateDeviceFolder devices; // no device server: tones are tried, and end at once
    TraceCapture capture{5};     // every trace line is built
};

TEST_F(OutOfMemory, EverySlotPathSurvivesEachFailedAllocation) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        uint64_t failAt = 1;
        for (;; ++failAt) {
            SCOPED_TRACE("allocation " + std::to_string(failAt));
            UncountedHost host;
            CIExtensionModule* module = nullptr;
            ASSERT_EQ(EM_Create(&module), 1);
            path.prepare(*module, host);
            bool injected = false;
            try {
                allocation_failure::Countdown countdown(failAt);
                path.run(*module, host);
                injected = countdown.Injected();
            } catch (...) {
                ADD_FAILURE() << "an exception reached the host";
            }
            EXPECT_TRUE(AnswersPending(*module));
            EXPECT_EQ(EM_Delete(), 1);
            capture.Clear();
            if (!injected)
                break;
        }
    }
}

// The library's load notification prints the banner, which reads the library's version.
TEST_F(OutOfMemory, LoadSurvivesEachFailedAllocation) {
    void* const handle = reinterpret_cast<void*>(0x1000);
    for (uint64_t failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        bool injected = false;
        int loaded = 0;
        try {
            allocation_failure::Countdown countdown(failAt);
            loaded = LibraryEntry(handle, platform::kProcessAttach, nullptr);
            injected = countdown.Injected();
        } catch (...) {
            ADD_FAILURE() << "an exception reached the host";
        }
        EXPECT_EQ(loaded, 1);
        if (!injected)
            break;
    }
}

// Creation and destruction through the exports: a failed creation leaves no module (the next
// one succeeds); a destruction always destroys.
TEST_F(OutOfMemory, CreateAndDeleteSurviveEachFailedAllocation) {
    for (uint64_t failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        bool injected = false;
        int created = 0;
        CIExtensionModule* module = nullptr;
        try {
            allocation_failure::Countdown countdown(failAt);
            created = EM_Create(&module);
            injected = countdown.Injected();
        } catch (...) {
            ADD_FAILURE() << "an exception reached the host";
        }
        EXPECT_EQ(created != 0, module != nullptr);
        if (created == 0) {
            ASSERT_EQ(EM_Create(&module), 1);
        }
        module->SetCabinetNumber(kCabinet);
        EXPECT_TRUE(AnswersPending(*module));
        if (!injected)
            break;
        EM_Delete();
    }
    for (uint64_t failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        UncountedHost host;
        CIExtensionModule* module = nullptr;
        EM_Delete();
        ASSERT_EQ(EM_Create(&module), 1);
        StartWithAlert(*module, host);
        bool injected = false;
        try {
            allocation_failure::Countdown countdown(failAt);
            EXPECT_EQ(EM_Delete(), 1);
            injected = countdown.Injected();
        } catch (...) {
            ADD_FAILURE() << "an exception reached the host";
        }
        EXPECT_EQ(EM_Delete(), 0); // nothing left to destroy
        if (!injected)
            break;
    }
}

} // namespace
