// Fuzz target: the module as a host drives it, through its exports and slots in any order, with
// a host whose answers are hostile: errors, empty, garbage or well-formed buffers in place of the
// module's, calls back into the module while it is being notified. Tones play on a device server
// inside this process (or one that refuses every request, or none), and one allocation of the
// host's thread, chosen by the input, fails.
//
// Checked besides the sanitizers: every call returns, and no exception reaches the host; no more
// than 100 alerts are pending; every global memory block that crosses the boundary is freed
// exactly once (none twice, none lost when the module is deleted), and every buffer handed over
// is a zero-terminated text inside its block; a well-formed request is answered with a buffer
// unless an allocation failed; and the speaker falls silent at once after Stop or EM_Delete.
//
// Input: a byte of settings (device, trace level), two bytes choosing the allocation to fail
// (0: none), then operations, each a byte followed by its arguments.
#include "alert/alert_driver.h"
#include "alert/alert_module.h"
#include "debug/trace.h"
#include "fuzz_text.h"
#include "module/exports.h"
#include "platform/console.h"
#include "platform/device.h"
#include "platform/global_memory.h"
#include "port_backend.h"
#include "server.h"
#include "support/allocation_failure.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using namespace alert_test;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "module_exports_fuzz: %s\n", what);
    std::abort();
}

// ---- global memory blocks --------------------------------------------------------------------

/// Every live global memory block and its size. A release of a block that is not live (freed
/// twice, or never given) fails at once.
class BlockTracker {
public:
    static void* Allocate(void* context, std::size_t bytes) {
        auto& self = *static_cast<BlockTracker*>(context);
        void* block = std::malloc(bytes);
        if (block != nullptr) {
            allocation_failure::Uncounted uncounted;
            std::lock_guard lock(self.m_lock);
            self.m_blocks[block] = bytes;
        }
        return block;
    }
    static void Release(void* context, void* block) {
        auto& self = *static_cast<BlockTracker*>(context);
        {
            allocation_failure::Uncounted uncounted;
            std::lock_guard lock(self.m_lock);
            if (self.m_blocks.erase(block) == 0)
                Fail("a global memory block was freed twice, or was never given");
        }
        std::free(block);
    }

    /// Fails unless `text` is empty or a live block holding a zero within its size.
    void CheckText(const char16_t* text, const char* what) {
        if (text == nullptr)
            return;
        std::lock_guard lock(m_lock);
        auto found = m_blocks.find(const_cast<char16_t*>(text));
        if (found == m_blocks.end())
            Fail(what);
        const size_t units = found->second / sizeof(char16_t);
        if (std::char_traits<char16_t>::find(text, units, u'\0') == nullptr)
            Fail("a buffer's text has no terminating zero inside its block");
    }

    size_t Live() {
        std::lock_guard lock(m_lock);
        return m_blocks.size();
    }

    const platform::GlobalMemoryHooks hooks{this, &Allocate, &Release};

private:
    std::mutex m_lock;
    std::unordered_map<void*, size_t> m_blocks;
};

BlockTracker g_blocks;
/// The countdown of the run: whether the allocation it fails has been reached.
allocation_failure::Countdown* g_countdown = nullptr;

// ---- the device ------------------------------------------------------------------------------

/// The speaker port as the module's writes leave it; every other port takes anything.
class SpeakerPort final : public pqbusio::PortBackend {
public:
    uint32_t ReadPort(uint16_t port, uint8_t& value) override {
        value = port == 0x61 ? m_port61.load() : 0;
        return pqbusio::kErrorSuccess;
    }
    uint32_t WritePort(uint16_t port, uint8_t value) override {
        if (port == 0x61)
            m_port61 = value;
        return pqbusio::kErrorSuccess;
    }
    /// Gate and data bit both set: the speaker sounds.
    bool Sounds() const { return (m_port61.load() & 3) == 3; }

private:
    std::atomic<uint8_t> m_port61{0};
};

SpeakerPort g_speaker;
pqbusio::RejectBackend g_rejecting;
std::string g_scratch;
/// Device folders: served by g_speaker, served by g_rejecting, and one where nothing serves.
std::string g_deviceFolders[3];
/// The folder the module finds its device in now: an index into g_deviceFolders.
size_t g_device = 0;

void UseDevice(size_t which) {
    allocation_failure::Uncounted uncounted;
    g_device = which % 3;
    platform::SetDeviceDirectoryForTesting(g_deviceFolders[g_device]);
}

void Serve(const std::string& folder, pqbusio::PortBackend& backend) {
    // Served until the process ends; the thread is never joined.
    auto* server = new pqbusio::Server({folder, "PqBusIo"}, backend);
    std::string error;
    if (!server->Open(error)) {
        std::fprintf(stderr, "module_exports_fuzz: %s\n", error.c_str());
        std::abort();
    }
    std::thread([server] { server->Run(); }).detach();
}

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
}

// ---- the trace -------------------------------------------------------------------------------

/// Takes the trace lines without keeping them: the formatting is what runs. With
/// MODULE_EXPORTS_FUZZ_TRACE set (to reproduce a finding), they go to standard error.
void DiscardConsole(const char16_t* text, size_t length) {
    static const bool shown = std::getenv("MODULE_EXPORTS_FUZZ_TRACE") != nullptr;
    if (shown) {
        allocation_failure::Uncounted uncounted;
        std::fputs(platform::Utf16ToUtf8(std::u16string_view(text, length)).c_str(), stderr);
    }
}
void DiscardDebugger(const char16_t*) {}

// ---- the input -------------------------------------------------------------------------------

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return Empty() ? 0 : m_data[m_at++]; }
    uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
    /// Up to `length` bytes as text (fuzz_text.h).
    std::u16string Text(size_t length) {
        length = std::min(length, m_size - std::min(m_at, m_size));
        std::u16string text = fuzz::BytesToText(m_data + m_at, length);
        m_at += length;
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// ---- the host --------------------------------------------------------------------------------

/// What the host does with the module's buffer in SendRequest and SendNotification.
enum class Reply { Keep, Empty, Answer, Garbage, EmptyText, Count };

struct HostBehaviour {
    Reply request = Reply::Answer;
    Reply notification = Reply::Keep;
    int result = 1;
    int answerStatus = 0;
    int answerByte = 1;
    std::u16string garbage;
    /// While notified, the host asks whether alerts are pending, or acknowledges them.
    int callBack = 0;
};

/// Hands `text` to the host as a new block of its own; an empty text gives a block holding
/// only the terminating zero.
char16_t* HostBlock(const std::u16string& text) {
    allocation_failure::Uncounted uncounted;
    auto* block =
        static_cast<char16_t*>(platform::GlobalAllocFixed((text.size() + 1) * sizeof(char16_t)));
    if (block == nullptr)
        Fail("the host cannot allocate");
    std::memcpy(block, text.data(), text.size() * sizeof(char16_t));
    block[text.size()] = 0;
    return block;
}

void HostFree(char16_t*& text) {
    allocation_failure::Uncounted uncounted;
    platform::GlobalFreeText(text);
}

int Exchange(int (CIExtensionModule::*entry)(char16_t**), CIExtensionModule& module,
             char16_t* buffer, bool wellFormed);

class HostileHost final : public CIExtensionHost {
public:
    HostBehaviour behaviour;

    int SendRequest(CIExtensionModule* module, char16_t** buffer, uint32_t) override {
        allocation_failure::Uncounted uncounted;
        g_blocks.CheckText(*buffer, "the module sent a request in a block that is not live");
        const bool configuration = Holds(*buffer, u"OC=\"E001\"");
        Apply(
            behaviour.request, buffer,
            Answer(configuration ? 0xE001 : 0x230F, behaviour.answerStatus, behaviour.answerByte));
        (void)module;
        return behaviour.result;
    }

    int SendNotification(CIExtensionModule* module, char16_t** buffer) override {
        {
            allocation_failure::Uncounted uncounted;
            g_blocks.CheckText(*buffer,
                               "the module sent a notification in a block that is not live");
            Apply(behaviour.notification, buffer, Answer(0x2240, 0, 1));
        }
        if (behaviour.callBack != 0 && m_depth == 0 && module != nullptr) {
            ++m_depth;
            const uint32_t opcode = behaviour.callBack == 1 ? 0x2240 : 0x2241;
            char16_t* request;
            {
                allocation_failure::Uncounted uncounted;
                request = HostBlock(HostMessage(opcode, 0, u"", uint32_t(m_cabinet)));
            }
            Exchange(&CIExtensionModule::ProcessRequestBuffer, *module, request, true);
            --m_depth;
        }
        return behaviour.result;
    }

    int ModuleStarted(CIExtensionModule*, int) override { return behaviour.result; }

    void SetCabinet(int cabinet) { m_cabinet = cabinet; }

private:
    static bool Holds(const char16_t* text, std::u16string_view part) {
        return text != nullptr && std::u16string_view(text).find(part) != std::u16string_view::npos;
    }

    void Apply(Reply reply, char16_t** buffer, const std::u16string& answer) {
        if (reply == Reply::Keep)
            return;
        HostFree(*buffer);
        if (reply == Reply::Answer)
            *buffer = HostBlock(answer);
        else if (reply == Reply::Garbage)
            *buffer = HostBlock(behaviour.garbage);
        else if (reply == Reply::EmptyText)
            *buffer = HostBlock(u"");
    }

    int m_depth = 0;
    int m_cabinet = kCabinet;
};

/// Hands `buffer` (the host's, or empty) to a message entry point, checks what comes back and
/// frees it. A well-formed request is answered with a buffer unless an allocation failed.
int Exchange(int (CIExtensionModule::*entry)(char16_t**), CIExtensionModule& module,
             char16_t* buffer, bool wellFormed) {
    const bool failedBefore = g_countdown->Injected();
    int result = 0;
    try {
        result = (module.*entry)(&buffer);
    } catch (...) {
        Fail("an exception left a message entry point");
    }
    g_blocks.CheckText(buffer, "the module handed back a block that is not live");
    if (wellFormed && entry == &CIExtensionModule::ProcessRequestBuffer && buffer == nullptr &&
        !failedBefore && !g_countdown->Injected())
        Fail("a well-formed request was not answered");
    HostFree(buffer);
    return result;
}

// ---- the operations --------------------------------------------------------------------------

struct Run {
    Input& in;
    HostileHost host;
    CIExtensionModule* module = nullptr;
    int cabinet = kCabinet;

    uint32_t Cabinet() {
        const uint8_t choice = in.Byte();
        return choice < 200 ? uint32_t(cabinet) : uint32_t(choice - 200);
    }

    /// A message from the host: an alert, a configuration change, a request, an answer, text
    /// from the input, or no text at all. `wellFormed` tells whether the module must answer it.
    char16_t* Message(bool& wellFormed) {
        wellFormed = true;
        switch (in.Byte() % 8) {
        case 0: {
            const uint8_t state = in.Byte();
            const uint8_t extension = in.Byte();
            return HostBlock(HostMessage(0x2322, extension, ByteData(state % 5), Cabinet()));
        }
        case 1: {
            static const uint32_t kExtensions[] = {0x0400, 0x0401, 0x0402, 0x0410, 0x0420};
            const uint8_t which = in.Byte();
            const uint32_t extension = which < 250 ? kExtensions[which % 5] : which;
            const std::u16string data = ConfigurationData();
            return HostBlock(HostMessage(0xE002, extension, data, Cabinet()));
        }
        case 2: {
            const uint8_t which = in.Byte();
            const uint32_t opcode = which < 120 ? 0x2240 : which < 240 ? 0x2241 : in.Word();
            const uint8_t extension = in.Byte();
            return HostBlock(HostMessage(opcode, extension, u"", Cabinet()));
        }
        case 3: {
            const uint32_t opcode = in.Byte() < 128 ? 0x230F : 0xE001;
            const int status = in.Byte() % 32;
            return HostBlock(Answer(opcode, status, in.Byte()));
        }
        case 4:
            wellFormed = false;
            return HostBlock(in.Text(in.Byte()));
        case 5:
            wellFormed = false;
            return nullptr;
        case 6:
            wellFormed = false;
            return HostBlock(u"");
        default: {
            wellFormed = false;
            const std::u16string body = AnyData();
            const uint16_t opcode = in.Word();
            const uint16_t extension = in.Word();
            return HostBlock(HostMessage(opcode, extension, body, Cabinet()));
        }
        }
    }

    /// A switch byte, a pushed tone (short, so that runs stay fast) or data of any type.
    std::u16string ConfigurationData() {
        const uint8_t kind = in.Byte();
        if (kind < 100)
            return ByteData(in.Byte());
        if (kind < 200) {
            const uint32_t frequency = 20 + in.Byte() * 40u;
            const uint32_t durationMs = in.Byte() % 25;
            char hex[17];
            std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X%02X%02X", frequency & 0xFF,
                          frequency >> 8 & 0xFF, 0u, 0u, durationMs, 0u, 0u, 0u);
            return u"<STATUS>0</STATUS><DATA Type=\"BINARY\">" + platform::Utf8ToUtf16(hex) +
                   u"</DATA>";
        }
        return AnyData();
    }

    /// A DATA element of any type and text.
    std::u16string AnyData() {
        const std::u16string type = in.Text(in.Byte() % 8);
        const std::u16string text = in.Text(in.Byte() % 24);
        return u"<DATA Type=\"" + type + u"\">" + text + u"</DATA>";
    }

    void SetBehaviour() {
        HostBehaviour& b = host.behaviour;
        b.request = Reply(in.Byte() % int(Reply::Count));
        b.notification = Reply(in.Byte() % int(Reply::Count));
        static const int kResults[] = {1, 0, -1, 2};
        b.result = kResults[in.Byte() % 4];
        const uint8_t status = in.Byte();
        b.answerStatus = status < 128 ? 0 : status % 32;
        b.answerByte = in.Byte();
        b.garbage = in.Text(in.Byte() % 48);
        b.callBack = in.Byte() % 3;
    }

    void CheckModule() {
        auto* alerts = dynamic_cast<CAlertExtensionModule*>(module);
        if (alerts == nullptr)
            Fail("the module is not the alert module");
        const size_t pending = alerts->PendingAlertCount();
        if (pending > CAlertExtensionModule::kMaxPendingAlerts)
            Fail("more than 100 alerts are pending");
        if (alerts->HasPendingAlerts() != (pending != 0))
            Fail("the count of pending alerts disagrees with the alerts kept");
    }

    /// Stop and EM_Delete never wait for a tone: the tone thread silences the speaker at once
    /// after them, which leaves it a moment (generous, for a loaded machine).
    void CheckSilence(const char* when) {
        if (g_device != 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (g_speaker.Sounds()) {
            if (std::chrono::steady_clock::now() > deadline)
                Fail(when);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void Delete() {
        int deleted = EM_Delete();
        if (deleted != (module != nullptr ? 1 : 0))
            Fail("EM_Delete answers other than whether a module was there");
        module = nullptr;
        CheckSilence("the speaker still sounds 2 s after EM_Delete");
    }

    /// One operation; false at the end of the input.
    bool Step() {
        if (in.Empty())
            return false;
        const uint8_t op = in.Byte();
        if (op % 16 == 0) {
            CIExtensionModule* created = nullptr;
            const int result = EM_Create(&created);
            if ((result == 1) != (created != nullptr))
                Fail("EM_Create's result and the module it gives disagree");
            if (module != nullptr && created != module)
                Fail("EM_Create gave a second module");
            module = created;
            return true;
        }
        if (op % 16 == 1) {
            Delete();
            return true;
        }
        if (op % 16 == 2) {
            allocation_failure::Uncounted uncounted;
            SetBehaviour();
            return true;
        }
        if (op % 16 == 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(in.Byte() % 16));
            return true;
        }
        if (module == nullptr)
            return true; // a host calls no slot of a module it does not have
        switch (op % 16) {
        case 4:
            module->Start(&host, in.Byte());
            break;
        case 5:
            module->Stop();
            CheckSilence("the speaker still sounds 2 s after Stop");
            break;
        case 6:
            module->Idle();
            break;
        case 7: {
            const uint8_t choice = in.Byte();
            cabinet = choice < 128 ? kCabinet : choice < 250 ? choice : -int(choice);
            host.SetCabinet(cabinet);
            module->SetCabinetNumber(cabinet);
            break;
        }
        case 8: {
            static const uint32_t kSizes[] = {0, EM_MODULE_INFO::kMinimumSize - 1,
                                              EM_MODULE_INFO::kMinimumSize, 0xFFFFFFFF};
            EM_MODULE_INFO info;
            std::memset(&info, 0xAB, sizeof info);
            info.size = kSizes[in.Byte() % 4];
            module->GetModuleInfo(&info);
            if (info.hostDefined4[0] != 0xAB || info.hostDefined12[11] != 0xAB ||
                info.hostDefined28[3] != 0xAB || info.hostDefined36[0] != 0xAB)
                Fail("GetModuleInfo wrote into the host's part of the record");
            break;
        }
        case 9: {
            module->HostEvent(in.Byte(), 0, nullptr);
            module->SetModuleValue(in.Byte());
            module->GetModuleValue();
            module->Reserved10();
            module->Reserved12();
            module->Reserved13();
            if (std::u16string_view(module->GetModuleName()) != u"VANTRELL" ||
                std::u16string_view(EM_GetModuleName()) != u"VANTRELL")
                Fail("the module's name is not VANTRELL");
            break;
        }
        case 10:
        case 11:
        case 12: {
            bool wellFormed = false;
            char16_t* buffer;
            {
                allocation_failure::Uncounted uncounted;
                buffer = Message(wellFormed);
            }
            Exchange(op % 16 == 10 ? &CIExtensionModule::ProcessRequestBuffer
                                   : &CIExtensionModule::ProcessReplyBuffer,
                     *module, buffer, wellFormed);
            break;
        }
        case 13: {
            // A burst of alerts, enough to reach the limit of those kept.
            const int count = 1 + in.Byte();
            const uint8_t state = 2 + in.Byte() % 2;
            for (int i = 0; i < count; ++i) {
                char16_t* alert;
                {
                    allocation_failure::Uncounted uncounted;
                    alert = HostBlock(
                        HostMessage(0x2322, 5, ByteData(state), uint32_t(cabinet), uint32_t(i)));
                }
                Exchange(&CIExtensionModule::ProcessReplyBuffer, *module, alert, true);
            }
            break;
        }
        default:
            UseDevice(in.Byte());
            break;
        }
        CheckModule();
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_scratch = (std::filesystem::temp_directory_path() / "vantrell-module-fuzz-XXXXXX").string();
    if (mkdtemp(g_scratch.data()) == nullptr) {
        std::perror("module_exports_fuzz: mkdtemp");
        std::abort();
    }
    std::atexit(RemoveScratch);
    const char* names[] = {"speaker", "rejecting", "nothing"};
    for (int i = 0; i < 3; ++i) {
        g_deviceFolders[i] = g_scratch + "/" + names[i];
        std::filesystem::create_directories(g_deviceFolders[i]);
    }
    Serve(g_deviceFolders[0], g_speaker);
    Serve(g_deviceFolders[1], g_rejecting);
    platform::SetConsoleWriterForTesting(&DiscardConsole);
    platform::SetDebuggerWriterForTesting(&DiscardDebugger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t settings = in.Byte();
    UseDevice(settings);
    CDebug::Settings trace{};
    trace.consoleLevel = (settings >> 2) % 6;
    g_Debug.ApplySettings(trace);
    const uint64_t failAt = in.Word();

    Run run{in};
    {
        allocation_failure::Countdown countdown(failAt, &g_blocks.hooks);
        g_countdown = &countdown;
        try {
            while (run.Step()) {
            }
            run.Delete();
        } catch (...) {
            Fail("an exception reached the host");
        }
        g_countdown = nullptr;
    }
    if (g_blocks.Live() != 0)
        Fail("a global memory block was not freed");
    return 0;
}
