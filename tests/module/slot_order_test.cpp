// The binary contract between host and module, checked through raw vtable entries: a host
// written in another language or compiler sees only the entries, not our declarations.
#include "module/extension_module.h"

#include "message/sip_message.h"
#include "platform/abi.h"
#include "support/test_host.h"

#include <algorithm>
#include <cstdarg>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Slot 0, the destructor, takes two entries with the Itanium C++ ABI of Linux (complete,
// deleting) and one on Windows (the scalar deleting destructor), so module slot N >= 1 is entry
// N + 1 on Linux and entry N on Windows.
constexpr int EntryOfSlot(int slot) {
    return slot - 1 + platform::abi::kDestructorEntries;
}
constexpr int kDeletingDestructorEntry = platform::abi::kDestructorEntries - 1;

void* const* VtableOf(const void* object) {
    return *static_cast<void* const* const*>(object);
}

template <typename Function> Function EntryAs(const void* object, int entry) {
    return reinterpret_cast<Function>(VtableOf(object)[entry]);
}

/// Overrides every slot so that each reports its own number.
class SlotProbe : public CExtensionModule {
public:
    explicit SlotProbe(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~SlotProbe() override {
        if (m_destroyed != nullptr)
            *m_destroyed = true;
    }

    int lastSlot = 0;

    int GetModuleInfo(EM_MODULE_INFO*) override { return Report(1); }
    int Initialize() override { return Report(2); }
    int Start(CIExtensionHost*, unsigned) override { return Report(3); }
    int Stop() override { return Report(4); }
    void Idle() override { Report(5); }
    int ProcessReplyBuffer(char16_t**) override { return Report(6); }
    void ApplicationReply(CSipMessage&) override { Report(7); }
    int ProcessRequestBuffer(char16_t**) override { return Report(8); }
    int ApplicationRequest(CSipMessage&) override { return Report(9); }
    int Reserved10() override { return Report(10); }
    int SetCabinetNumber(int) override { return Report(11); }
    int Reserved12() override { return Report(12); }
    int Reserved13() override { return Report(13); }
    int HostEvent(int, ...) override { return Report(14); }
    int GetModuleValue() override { return Report(15); }
    void SetModuleValue(int) override { Report(16); }
    const char16_t* GetModuleName() override {
        Report(17);
        return u"probe";
    }
    int Reserved18() override { return Report(18); }
    int Reserved19() override { return Report(19); }
    int Reserved20() override { return Report(20); }
    int Reserved21() override { return Report(21); }
    int OnHostEvent(int, va_list) override { return Report(22); }

private:
    int Report(int slot) {
        lastSlot = slot;
        return slot;
    }
    bool* m_destroyed;
};

// Calls the entry of slot 22, whose argument is a va_list.
int CallOnHostEventEntry(SlotProbe& probe, int entry, int kind, ...) {
    va_list arguments;
    va_start(arguments, kind);
    using Fn = int (*)(CIExtensionModule*, int, va_list);
    CIExtensionModule* self = &probe;
    const int result = EntryAs<Fn>(self, entry)(self, kind, arguments);
    va_end(arguments);
    return result;
}

TEST(ModuleSlots, EveryEntryReachesTheOperationOfItsSlot) {
    SlotProbe probe;
    CIExtensionModule* self = &probe;
    const void* object = self;
    EM_MODULE_INFO info{};
    char16_t* buffer = nullptr;
    CSipMessage message;

    // Each row calls the entry it is given with the signature of its slot.
    struct Call {
        int slot;
        std::function<void(int entry)> invoke;
    };
    using NoArguments = int (*)(CIExtensionModule*);
    const std::vector<Call> calls = {
        {1,
         [&](int e) {
             EntryAs<int (*)(CIExtensionModule*, EM_MODULE_INFO*)>(object, e)(self, &info);
         }},
        {2, [&](int e) { EntryAs<NoArguments>(object, e)(self); }},
        {3,
         [&](int e) {
             EntryAs<int (*)(CIExtensionModule*, CIExtensionHost*, unsigned)>(object,
                                                                              e)(self, nullptr, 0);
         }},
        {4, [&](int e) { EntryAs<NoArguments>(object, e)(self); }},
        {5, [&](int e) { EntryAs<void (*)(CIExtensionModule*)>(object, e)(self); }},
        {6,
         [&](int e) {
             EntryAs<int (*)(CIExtensionModule*, char16_t**)>(object, e)(self, &buffer);
         }},
        {7,
         [&](int e) {
             EntryAs<void (*)(CIExtensionModule*, CSipMessage*)>(object, e)(self, &message);
         }},
        {8,
         [&](int e) {
             EntryAs<int (*)(CIExtensionModule*, char16_t**)>(object, e)(self, &buffer);
         }},
        {9,
         [&](int e) {
             EntryAs<int (*)(CIExtensionModule*, CSipMessage*)>(object, e)(self, &message);
         }},
        {10, [&](int e) { EntryAs<NoArguments>(object, e)(self); }},
        {11, [&](int e) { EntryAs<int (*)(CIExtensionModule*, int)>(object, e)(self, 3); }},
        {12, [&](int e) { EntryAs<NoArguments>(object, e)(self); }},
        {13, [&](int e) { EntryAs<NoArguments>(object, e)(self); }},
        {14, [&](int e) { EntryAs<int (*)(CIExtensionModule*, int, ...)>(object, e)(self, 2, 0); }},
        {15, [&](int e) { EntryAs<NoArguments>(object, e)(self); }},
        {16, [&](int e) { EntryAs<void (*)(CIExtensionModule*, int)>(object, e)(self, 1); }},
        {17, [&](int e) { EntryAs<const char16_t* (*)(CIExtensionModule*)>(object, e)(self); }},
        {18, [&](int e) { EntryAs<NoArguments>(object, e)(self); }},
        {19, [&](int e) { EntryAs<NoArguments>(object, e)(self); }},
        {20, [&](int e) { EntryAs<NoArguments>(object, e)(self); }},
        {21, [&](int e) { EntryAs<NoArguments>(object, e)(self); }},
        {22, [&](int e) { CallOnHostEventEntry(probe, e, 2); }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.slot);
        probe.lastSlot = 0;
        call.invoke(EntryOfSlot(call.slot));
        EXPECT_EQ(probe.lastSlot, call.slot);
    }
}

// Calls the deleting destructor's entry as a host of this platform's compiler does: on Windows
// with the flags word (bit 0: free the memory).
void CallDeletingDestructorEntry(CIExtensionModule* module, unsigned flags) {
    if constexpr (platform::abi::kDestructorEntries == 1) {
        EntryAs<void* (*)(CIExtensionModule*, unsigned)>(module, kDeletingDestructorEntry)(module,
                                                                                           flags);
    } else {
        EntryAs<void (*)(CIExtensionModule*)>(module, kDeletingDestructorEntry)(module);
    }
}

TEST(ModuleSlots, DeletingDestructorIsTheLastEntryOfSlotZero) {
    bool destroyed = false;
    CIExtensionModule* module = new SlotProbe(&destroyed);
    CallDeletingDestructorEntry(module, 1);
    EXPECT_TRUE(destroyed);
}

TEST(ModuleSlots, DeleteRunsTheMostDerivedDestructor) {
    bool destroyed = false;
    CExtensionModule* module = new SlotProbe(&destroyed);
    delete module;
    EXPECT_TRUE(destroyed);
}

// The base class's own behaviour, reached by entry as a host reaches it.
TEST(ModuleSlots, BaseBehaviourByEntry) {
    CExtensionModule base;
    CIExtensionModule* self = &base;
    const void* object = self;
    EXPECT_EQ(std::u16string(
                  EntryAs<const char16_t* (*)(CIExtensionModule*)>(object, EntryOfSlot(17))(self)),
              u"EM_XXX");
    EXPECT_EQ(EntryAs<int (*)(CIExtensionModule*, int)>(object, EntryOfSlot(11))(self, 9), 1);
    EXPECT_EQ(CExtensionModule::GetCabinetNumber(), 9);
    EntryAs<void (*)(CIExtensionModule*, int)>(object, EntryOfSlot(16))(self, 77);
    EXPECT_EQ(EntryAs<int (*)(CIExtensionModule*)>(object, EntryOfSlot(15))(self), 77);
    EXPECT_EQ(EntryAs<int (*)(CIExtensionModule*, int, ...)>(object, EntryOfSlot(14))(self, 2, 1),
              0);
}

// ---- the host's table, as a host written without our headers lays it out ----

struct RawHostCall {
    int entry;
    CIExtensionModule* module;
    std::u16string text;
    uint32_t timeoutMs;
    int value;
};
std::vector<RawHostCall> g_rawHostCalls;

std::u16string TextOf(char16_t** buffer) {
    return *buffer != nullptr ? *buffer : u"";
}

template <int Entry> int UnusedEntry(void*) {
    g_rawHostCalls.push_back({Entry, nullptr, {}, 0, 0});
    return 0;
}
int RequestEntry(void*, CIExtensionModule* module, char16_t** buffer, uint32_t timeoutMs) {
    g_rawHostCalls.push_back({9, module, TextOf(buffer), timeoutMs, 0});
    return 1;
}
int NotificationEntry(void*, CIExtensionModule* module, char16_t** buffer) {
    g_rawHostCalls.push_back({11, module, TextOf(buffer), 0, 0});
    return 1;
}
int StartedEntry(void*, CIExtensionModule* module, int started) {
    g_rawHostCalls.push_back({13, module, {}, 0, started});
    return 1;
}

/// A host object that is nothing but a pointer to a table of 14 functions.
class RawHost {
public:
    RawHost() {
        // The two words before the entries (offset to top, type information) are taken from a
        // real host class, so that run-time type checks accept the object.
        TestHost model;
        const void* const* modelTable = VtableOf(&static_cast<CIExtensionHost&>(model));
        m_table[0] = modelTable[-2];
        m_table[1] = modelTable[-1];
        const void* entries[14] = {
            reinterpret_cast<void*>(&UnusedEntry<0>),  reinterpret_cast<void*>(&UnusedEntry<1>),
            reinterpret_cast<void*>(&UnusedEntry<2>),  reinterpret_cast<void*>(&UnusedEntry<3>),
            reinterpret_cast<void*>(&UnusedEntry<4>),  reinterpret_cast<void*>(&UnusedEntry<5>),
            reinterpret_cast<void*>(&UnusedEntry<6>),  reinterpret_cast<void*>(&UnusedEntry<7>),
            reinterpret_cast<void*>(&UnusedEntry<8>),  reinterpret_cast<void*>(&RequestEntry),
            reinterpret_cast<void*>(&UnusedEntry<10>), reinterpret_cast<void*>(&NotificationEntry),
            reinterpret_cast<void*>(&UnusedEntry<12>), reinterpret_cast<void*>(&StartedEntry),
        };
        std::copy(std::begin(entries), std::end(entries), m_table + 2);
        m_vptr = m_table + 2;
    }
    CIExtensionHost* AsHost() { return reinterpret_cast<CIExtensionHost*>(this); }

private:
    const void* const* m_vptr;
    const void* m_table[16];
};

/// Opens the sending operations and lets the test report a start to the host.
class SendingModule : public CExtensionModule {
public:
    using CExtensionModule::SendNotification;
    using CExtensionModule::SendRequest;
    void ReportStarted() { m_pHost->ModuleStarted(this, 1); }
};

TEST(HostSlots, ModuleCallsEntries9And11And13Only) {
    g_rawHostCalls.clear();
    RawHost host;
    SendingModule module;
    CIExtensionModule* self = &module;
    module.Start(host.AsHost(), 0);
    CSipMessage request;
    request.SetStatus(0);
    const std::u16string text = request.GetDocumentText();

    module.SendRequest(request);
    module.SendNotification(request);
    module.ReportStarted();

    ASSERT_EQ(g_rawHostCalls.size(), 3u);
    EXPECT_EQ(g_rawHostCalls[0].entry, 9);
    EXPECT_EQ(g_rawHostCalls[0].module, self);
    EXPECT_EQ(g_rawHostCalls[0].text, text);
    EXPECT_EQ(g_rawHostCalls[0].timeoutMs, 5000u);
    EXPECT_EQ(g_rawHostCalls[1].entry, 11);
    EXPECT_EQ(g_rawHostCalls[1].module, self);
    EXPECT_EQ(g_rawHostCalls[2].entry, 13);
    EXPECT_EQ(g_rawHostCalls[2].module, self);
    EXPECT_EQ(g_rawHostCalls[2].value, 1);
}

// The unused host slots answer 0 for a host that does not override them.
TEST(HostSlots, ReservedSlotsAnswerZero) {
    TestHost host;
    CIExtensionHost& contract = host;
    for (int result :
         {contract.Reserved0(), contract.Reserved1(), contract.Reserved2(), contract.Reserved3(),
          contract.Reserved4(), contract.Reserved5(), contract.Reserved6(), contract.Reserved7(),
          contract.Reserved8(), contract.Reserved10(), contract.Reserved12()})
        EXPECT_EQ(result, 0);
}

} // namespace
