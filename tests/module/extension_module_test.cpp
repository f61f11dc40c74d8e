// CExtensionModule: message entry points, sending to the host, cabinet number, host events and
// the event-log source.
#include "module/extension_module.h"

#include "message/sip_message.h"
#include "platform/global_memory.h"
#include "support/global_memory_recorder.h"
#include "support/test_host.h"
#include "support/trace_capture.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

using Operation = GlobalMemoryRecorder::Operation;

// A host message: an alert command with status 19 (request being handled).
constexpr char16_t kAlert[] = u"<SIP Version=\"1\">\r\n<CMD OC=\"2322\" OE=\"00\" OI=\"00\" "
                              u"CA=\"00\">\r\n<STATUS>13</STATUS>\r\n</CMD>\r\n</SIP>\r\n";

/// A module whose handlers the test chooses, with the protected operations opened up.
class ProbeModule : public CExtensionModule {
public:
    using CExtensionModule::m_pHost;
    using CExtensionModule::m_sysLog;
    using CExtensionModule::SendNotification;
    using CExtensionModule::SendRequest;

    // Either handler may stay unset: an empty onReply leaves the message as it is, and an empty
    // onRequest falls back to the base class's answer.
    std::function<void(CSipMessage&)> onReply;
    std::function<int(CSipMessage&)> onRequest;

    void ApplicationReply(CSipMessage& message) override {
        if (onReply)
            onReply(message);
    }
    int ApplicationRequest(CSipMessage& message) override {
        return onRequest ? onRequest(message) : CExtensionModule::ApplicationRequest(message);
    }
};

enum class EntryPoint { Reply, Request };

// Both entry points take the address of the buffer pointer because they replace the buffer. The
// caller must free whatever block the pointer holds afterwards.
int CallEntry(ProbeModule& module, EntryPoint entry, char16_t** buffer) {
    return entry == EntryPoint::Reply ? module.ProcessReplyBuffer(buffer)
                                      : module.ProcessRequestBuffer(buffer);
}

/// Makes the handler of `entry` run `change` on the message; a request handler returns 7.
void SetHandler(ProbeModule& module, EntryPoint entry, std::function<void(CSipMessage&)> change) {
    if (entry == EntryPoint::Reply)
        module.onReply = change;
    else
        module.onRequest = [change](CSipMessage& message) {
            change(message);
            return 7;
        };
}

// Null is accepted and read as an empty message, which reports status 19. A missing buffer
// therefore never passes for status 0.
int StatusOf(const char16_t* text) {
    CSipMessage message;
    if (text != nullptr)
        message.SetMessageText(text);
    return message.GetStatus();
}

std::u16string TextOf(const CSipMessage& message) {
    return message.GetDocumentText();
}

struct EntryRow {
    const char* name;
    EntryPoint entry;
    // The reply entry returns 1 whatever its handler does, while the request entry passes on the
    // handler's own result, here the 7 from SetHandler.
    int result; ///< what the entry point returns when its handler sets status 0
};
constexpr EntryRow kEntries[] = {
    {"reply", EntryPoint::Reply, 1},
    {"request", EntryPoint::Request, 7},
};

TEST(MessageEntry, EmptyBufferRunsTheHandlerOnAnEmptyMessageAndReturnsANewBuffer) {
    for (const EntryRow& row : kEntries) {
        SCOPED_TRACE(row.name);
        ProbeModule module;
        // Neither 19 nor 0, so the check below also fails if the handler never ran.
        int seenStatus = -1;
        SetHandler(module, row.entry, [&](CSipMessage& message) {
            seenStatus = message.GetStatus();
            message.SetStatus(0);
        });
        char16_t* buffer = nullptr;
        EXPECT_EQ(CallEntry(module, row.entry, &buffer), row.result);
        EXPECT_EQ(seenStatus, 19); // no STATUS in an empty message
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(StatusOf(buffer), 0);
        platform::GlobalFreeText(buffer);
    }
}

TEST(MessageEntry, AnswerIsAllocatedBeforeTheHostBufferIsFreed) {
    for (const EntryRow& row : kEntries) {
        SCOPED_TRACE(row.name);
        ProbeModule module;
        std::u16string seen;
        SetHandler(module, row.entry, [&](CSipMessage& message) {
            seen = TextOf(message);
            message.SetStatus(0);
        });
        GlobalMemoryRecorder recorder;
        char16_t* hostBuffer = platform::GlobalAllocText(kAlert);
        char16_t* buffer = hostBuffer;

        EXPECT_EQ(CallEntry(module, row.entry, &buffer), row.result);

        EXPECT_EQ(seen, kAlert);
        ASSERT_NE(buffer, nullptr);
        EXPECT_NE(buffer, hostBuffer);
        EXPECT_EQ(StatusOf(buffer), 0);
        const std::u16string returned(buffer);
        const auto operations = recorder.Operations();
        ASSERT_EQ(operations.size(), 3u);
        EXPECT_EQ(operations[1].kind, Operation::Kind::Allocate);
        EXPECT_EQ(operations[1].block, buffer);
        EXPECT_EQ(operations[1].bytes, (returned.size() + 1) * sizeof(char16_t));
        EXPECT_EQ(operations[2].kind, Operation::Kind::Release);
        EXPECT_EQ(operations[2].block, hostBuffer);
        platform::GlobalFreeText(buffer);
        EXPECT_EQ(recorder.BlocksInUse(), 0u);
    }
}

// With the system's allocator, a block of the size just freed is what the next allocation most
// likely returns: an answer allocated after the release would often be the host's own block.
TEST(MessageEntry, ReturnedPointerIsNeverTheHostsWithTheSystemAllocator) {
    for (const EntryRow& row : kEntries) {
        SCOPED_TRACE(row.name);
        ProbeModule module;
        SetHandler(module, row.entry, [](CSipMessage&) {}); // the answer keeps the text's size
        for (int round = 0; round < 20; ++round) {
            char16_t* hostBuffer = platform::GlobalAllocText(kAlert);
            char16_t* buffer = hostBuffer;
            CallEntry(module, row.entry, &buffer);
            ASSERT_NE(buffer, nullptr);
            EXPECT_NE(buffer, hostBuffer) << "round " << round;
            platform::GlobalFreeText(buffer);
        }
    }
}

TEST(MessageEntry, FailedAllocationLeavesThePointerEmptyAndTheHostBufferFreed) {
    for (const EntryRow& row : kEntries) {
        SCOPED_TRACE(row.name);
        ProbeModule module;
        SetHandler(module, row.entry, [](CSipMessage& message) { message.SetStatus(0); });
        GlobalMemoryRecorder recorder;
        char16_t* buffer = platform::GlobalAllocText(kAlert);
        // Set after the host buffer exists, so the failure hits the allocation of the answer and
        // not the test's own setup.
        recorder.FailAllocation(1);

        // The result is the same as on success. A host learns of the failed allocation only from
        // the null pointer.
        EXPECT_EQ(CallEntry(module, row.entry, &buffer), row.result);

        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(recorder.BlocksInUse(), 0u);
    }
}

TEST(MessageEntry, BaseRequestHandlerAnswersNotServed) {
    CExtensionModule module;
    char16_t* buffer = platform::GlobalAllocText(kAlert);
    // With no handler chosen, the result is 0, yet the host still gets a buffer, and its status
    // tells that the request was not served.
    EXPECT_EQ(module.ProcessRequestBuffer(&buffer), 0);
    EXPECT_EQ(StatusOf(buffer), CExtensionModule::kStatusNotServed);
    platform::GlobalFreeText(buffer);

    EXPECT_EQ(module.ProcessReplyBuffer(&buffer), 1);
    EXPECT_NE(buffer, nullptr); // the empty message goes back
    platform::GlobalFreeText(buffer);
}

// The two entries treat the message differently after an exception. A reply goes back with the
// status 0 its handler had already set. A request has that status replaced by kStatusException,
// and the result is 0 instead of the handler's 7.
TEST(MessageEntry, ExceptionInAHandlerStaysInTheModuleAndTheHostGetsABuffer) {
    struct Row {
        const char* name;
        EntryPoint entry;
        int result;
        int status;
        const char* trace;
    } const rows[] = {
        {"reply", EntryPoint::Reply, 1, 0,
         "\nCExtensionModule    : ## EXCEPTION in ProcessReplyBuffer()!"},
        {"request", EntryPoint::Request, 0, CExtensionModule::kStatusException,
         "\nCExtensionModule    : ## EXCEPTION in ProcessRequestBuffer()!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProbeModule module;
        SetHandler(module, row.entry, [](CSipMessage& message) {
            // Set before the throw, so the rows can show whether a change made before the
            // exception survives.
            message.SetStatus(0);
            throw std::runtime_error("handler failed");
        });
        TraceCapture capture(1);
        char16_t* buffer = platform::GlobalAllocText(kAlert);

        EXPECT_EQ(CallEntry(module, row.entry, &buffer), row.result);

        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(StatusOf(buffer), row.status);
        EXPECT_EQ(capture.Utf8(), row.trace);
        platform::GlobalFreeText(buffer);
    }
}

TEST(SendRequest, WithoutAHostGivesStatus6AndSendsNothing) {
    ProbeModule module;
    CSipMessage message;
    message.SetMessageText(kAlert);
    // Created after the message is loaded, so any recorded operation would come from SendRequest
    // itself.
    GlobalMemoryRecorder recorder;
    module.SendRequest(message);
    EXPECT_EQ(message.GetStatus(), CExtensionModule::kStatusNoHost);
    EXPECT_TRUE(recorder.Operations().empty());
}

// Only a reply text replaces the message; in the other two cases it keeps the text that was sent.
// In all three no global block is left over, so the module frees whatever is in the pointer after
// the call.
TEST(SendRequest, HostReplyBecomesTheMessage) {
    constexpr char16_t kAnswer[] = u"<SIP Version=\"1\">\r\n<CMD OC=\"2322\" OE=\"00\" OI=\"00\" "
                                   u"CA=\"00\">\r\n<STATUS>0</STATUS>\r\n</CMD>\r\n</SIP>\r\n";
    struct Row {
        const char* name;
        HostReply reply;
        const char16_t* expected;
    } const rows[] = {
        {"host answers", HostReply::Text(kAnswer), kAnswer},
        {"host leaves the pointer empty", HostReply::Empty(), kAlert},
        {"host keeps the buffer", HostReply::Keep(), kAlert},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the module, so it is destroyed after it and the module's host pointer
        // stays valid for the module's whole life.
        TestHost host;
        host.QueueRequestReply(row.reply);
        ProbeModule module;
        // Set directly instead of through Start, which would also register an event-log source.
        module.m_pHost = &host;
        CSipMessage message;
        message.SetMessageText(kAlert);
        GlobalMemoryRecorder recorder;

        module.SendRequest(message);

        EXPECT_EQ(TextOf(message), row.expected);
        const auto calls = host.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, TestHost::Call::Kind::Request);
        EXPECT_EQ(calls[0].module, static_cast<CIExtensionModule*>(&module));
        EXPECT_EQ(calls[0].text, kAlert);
        EXPECT_EQ(calls[0].timeoutMs, 5000u);
        EXPECT_EQ(recorder.BlocksInUse(), 0u);
    }
}

// A failed allocation does not cancel the call. The host is still asked once, with no text, and
// the message stays unchanged because nothing comes back to load.
TEST(SendRequest, FailedAllocationSendsAnEmptyPointer) {
    TestHost host;
    ProbeModule module;
    module.m_pHost = &host;
    CSipMessage message;
    message.SetMessageText(kAlert);
    GlobalMemoryRecorder recorder;
    recorder.FailAllocation(1);

    module.SendRequest(message);

    ASSERT_EQ(host.Requests().size(), 1u);
    EXPECT_EQ(host.Requests()[0], u"");
    EXPECT_EQ(TextOf(message), kAlert);
}

// The status goes from 19 to kStatusInTransit for the host and back to 19. The host's answer is
// built from the text it received and so still carries the in-transit status; the old status must
// therefore be restored after that answer is loaded, or the message would end with 255.
TEST(SendNotification, HostSeesStatus255AndTheMessageKeepsItsStatus) {
    TestHost host;
    // Kept outside the handler so that the text handed to HostReply::Text outlives the handler's
    // return.
    std::u16string hostReply;
    host.SetNotificationHandler([&](const std::u16string& text) {
        EXPECT_EQ(StatusOf(text.c_str()), CExtensionModule::kStatusInTransit);
        CSipMessage answer;
        answer.SetMessageText(text.c_str());
        // The alert has OE="00", so 0x21 in the message can only have come from this answer.
        answer.SetCommandValue(u"OE", 0x21);
        hostReply = TextOf(answer);
        return HostReply::Text(hostReply);
    });
    ProbeModule module;
    module.m_pHost = &host;
    CSipMessage message;
    message.SetMessageText(kAlert);
    GlobalMemoryRecorder recorder;

    module.SendNotification(message);

    EXPECT_EQ(host.Notifications().size(), 1u);
    // The alert's STATUS of 13 is hexadecimal: 0x13 = 19.
    EXPECT_EQ(message.GetStatus(), 19);
    EXPECT_EQ(message.GetCommandValue(u"OE"), 0x21u); // the host's text was loaded back
    EXPECT_EQ(recorder.BlocksInUse(), 0u);
}

TEST(SendNotification, WithoutAHostTheMessageKeepsItsStatus) {
    ProbeModule module;
    CSipMessage message;
    message.SetMessageText(kAlert);
    module.SendNotification(message);
    EXPECT_EQ(message.GetStatus(), 19);
}

// The number is written through two objects and read through the class, so it belongs to no single
// module. It also outlives both of them, and a later test must not assume a starting value.
TEST(CabinetNumber, IsSharedByEveryModuleOfTheProcess) {
    CExtensionModule first;
    CExtensionModule second;
    TraceCapture capture(3);
    EXPECT_EQ(first.SetCabinetNumber(-1), 1);
    EXPECT_EQ(CExtensionModule::GetCabinetNumber(), -1);
    EXPECT_EQ(second.SetCabinetNumber(5), 1);
    EXPECT_EQ(CExtensionModule::GetCabinetNumber(), 5);
    EXPECT_EQ(capture.Utf8(), "\nCExtensionModule    : ## Server cabinet number = -1 ##"
                              "\nCExtensionModule    : ## Server cabinet number = 5 ##");
}

/// Records what OnHostEvent receives: the kind and two arguments (an int and a text).
class EventProbe : public CExtensionModule {
public:
    // Not among the kinds the test sends, so a match proves that the call arrived.
    int kind = -100;
    int number = 0;
    std::u16string text;

    // The arguments must be taken in the order and with the types the caller passed, int first and
    // then the text pointer. A va_list carries no type information, and a mismatch is undefined
    // behaviour.
    int OnHostEvent(int eventKind, va_list arguments) override {
        kind = eventKind;
        number = va_arg(arguments, int);
        text = va_arg(arguments, const char16_t*);
        // For example 2 gives -3 and 0 gives -1. Kind -1 gives 0, the same as the base class, so
        // there the recorded fields show that the override ran.
        return ~eventKind; // a result of its own for every kind
    }
};

TEST(HostEvent, ForwardsEveryKindWithItsArgumentsToOnHostEvent) {
    for (int kind : {-1, 0, 1, 2, 3, 4, 0x7FFFFFFF}) {
        SCOPED_TRACE(kind);
        EventProbe probe;
        CIExtensionModule& module = probe;
        EXPECT_EQ(module.HostEvent(kind, 42, u"event"), ~kind);
        EXPECT_EQ(probe.kind, kind);
        EXPECT_EQ(probe.number, 42);
        EXPECT_EQ(probe.text, u"event");

        CExtensionModule base;
        EXPECT_EQ(base.HostEvent(kind, 42, u"event"), 0);
    }
}

TEST(ModuleValue, ReadsBackWhatWasSet) {
    CExtensionModule module;
    EXPECT_EQ(module.GetModuleValue(), 0);
    module.SetModuleValue(-7);
    EXPECT_EQ(module.GetModuleValue(), -7);
}

TEST(BaseModule, OperationsWithoutBehaviourAnswerAsTheHostExpects) {
    CExtensionModule module;
    EM_MODULE_INFO info{};
    info.size = sizeof info;
    // The size field is filled in, so the 0 is the base class's plain answer and not a complaint
    // about the record. Initialize and Stop answer 1 instead.
    EXPECT_EQ(module.GetModuleInfo(&info), 0);
    EXPECT_EQ(module.Initialize(), 1);
    EXPECT_EQ(module.Stop(), 1);
    EXPECT_EQ(std::u16string(module.GetModuleName()), u"EM_XXX");
    for (int result :
         {module.Reserved10(), module.Reserved12(), module.Reserved13(), module.Reserved18(),
          module.Reserved19(), module.Reserved20(), module.Reserved21()})
        EXPECT_EQ(result, 0);
}

// ---- event-log source ----

std::string HandleText(const ProbeModule& module) {
    // Room for "0x", eight digits and the terminator, 11 characters in all. The cast keeps the low
    // 32 bits of the handle, and a null handle gives 0x00000000.
    char text[16];
    std::snprintf(
        text, sizeof text, "0x%08X",
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(module.m_sysLog.m_hEventSource)));
    return text;
}

// The handle is known only once Start has run, so it is passed in and placed into the otherwise
// fixed text. The tests compare whole traces, so the order and the spacing of the lines matter.
std::string RegistrationTrace(const std::string& handle) {
    return "\nPellaquin           : Register event log source \"EM_XXX\" ..."
           "\nSWITCH (SysLog)     : RegisterSource(): source=Pellaquin, module=EM_XXX, "
           "MsgIdPlainText=0x40000000"
           "\nSWITCH (SysLog)     : RegisterSource(): register source \"Pellaquin\"..."
           "\nSWITCH (SysLog)     : ...source \"Pellaquin\" registered!"
           "\nSWITCH (SysLog)     : RegisterSource(): m_hEventSource = " +
           handle +
           "..."
           "\nPellaquin           : ... event log source \"EM_XXX\" registered";
}

constexpr char kDeregistrationTrace[] =
    "\nSWITCH (SysLog)     : DeregisterSource(): Unregister event source..."
    "\nSWITCH (SysLog)     : DeregisterSource(): ...handle unregistered";

TEST(EventLogSource, StartRegistersTheSourceAndRemembersTheHost) {
    TestHost host;
    ProbeModule module;
    TraceCapture capture(5);
    EXPECT_EQ(module.Start(&host, 0), 1);

    EXPECT_EQ(module.m_pHost, &host);
    ASSERT_NE(module.m_sysLog.m_hEventSource, nullptr);
    EXPECT_EQ(module.m_sysLog.msgIdPlainText, 0x40000000u);
    EXPECT_EQ(std::u16string(module.m_sysLog.prefix), u"EM_XXX: ");
    // Six characters of "EM_XXX" plus the colon and the space; the terminator is not counted.
    EXPECT_EQ(module.m_sysLog.prefixLength, 8);
    EXPECT_EQ(capture.Utf8(), RegistrationTrace(HandleText(module)));
    // Start only remembers the host and does not call it.
    EXPECT_TRUE(host.Calls().empty());
}

TEST(EventLogSource, SecondStartDeregistersTheFirstSource) {
    TestHost host;
    ProbeModule module;
    module.Start(&host, 0);
    // Read now because the second Start replaces the handle.
    const std::string first = HandleText(module);
    TraceCapture capture(5);

    module.Start(&host, 0);

    const std::string trace = capture.Utf8();
    // The second start begins like the first, then finds the open handle and closes it before
    // registering again. These lines cover everything up to that point.
    const std::string opening =
        "\nPellaquin           : Register event log source \"EM_XXX\" ..."
        "\nSWITCH (SysLog)     : RegisterSource(): source=Pellaquin, module=EM_XXX, "
        "MsgIdPlainText=0x40000000"
        "\nSWITCH (SysLog)     : RegisterSource(): handle already open, unregister it first" +
        std::string(kDeregistrationTrace);
    // Must be an assertion: if the trace were shorter than the opening, the substr below would
    // throw.
    ASSERT_EQ(trace.substr(0, opening.size()), opening);
    const std::string rest = RegistrationTrace(HandleText(module));
    // The opening already holds the first two lines of a registration, so the expected remainder
    // starts at the third, where the source is actually registered.
    EXPECT_EQ(trace.substr(opening.size()), rest.substr(rest.find("\nSWITCH (SysLog)     : "
                                                                  "RegisterSource(): register")));
    EXPECT_NE(first, "0x00000000");
}

TEST(EventLogSource, DestructionDeregistersAStartedModuleOnly) {
    TraceCapture capture(5);
    { CExtensionModule neverStarted; }
    EXPECT_EQ(capture.Utf8(), "");
    {
        ProbeModule module;
        // A null host is accepted; the source is registered all the same.
        module.Start(nullptr, 0);
        // Drops the registration lines, so what remains after the closing brace comes from the
        // destructor alone.
        capture.Clear();
    }
    EXPECT_EQ(capture.Utf8(), kDeregistrationTrace);
}

/// A module with the name the test gives it.
class NamedModule : public CExtensionModule {
public:
    // Only the pointer is kept, so the name must outlive the module. The string literals in the
    // test do.
    explicit NamedModule(const char16_t* name) : m_name(name) {}
    using CExtensionModule::m_sysLog;
    const char16_t* GetModuleName() override { return m_name; }

private:
    const char16_t* m_name;
};

// The prefix is the name plus ": ". With 29 characters it takes 31 and the terminator makes 32,
// which fits; with 30 it would need 33. In that case the prefix stays empty although prefixLength
// still reads 32, so a nonzero length does not prove that a prefix is there.
TEST(EventLogSource, PrefixIsSetOnlyWhenNameAndSeparatorFitWithTheTerminator) {
    struct Row {
        const char* name;
        const char16_t* moduleName;
        int64_t prefixLength;
        const char16_t* prefix;
    } const rows[] = {
        {"29 characters fit", u"AModuleNameOfTwentyNineChars!", 31,
         u"AModuleNameOfTwentyNineChars!: "},
        {"30 characters do not", u"AModuleNameOfThirtyCharacters!", 32, u""},
        {"an empty name sets nothing", u"", 0, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NamedModule module(row.moduleName);
        module.Start(nullptr, 0);
        EXPECT_EQ(module.m_sysLog.prefixLength, row.prefixLength);
        EXPECT_EQ(std::u16string(module.m_sysLog.prefix), row.prefix);
        // The source is registered in every row, whether or not a prefix could be set.
        EXPECT_NE(module.m_sysLog.m_hEventSource, nullptr);
    }
}

} // namespace
