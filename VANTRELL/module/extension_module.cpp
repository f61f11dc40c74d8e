// CExtensionModule: the behaviour that every module shares.
#include "module/extension_module.h"

#include "debug/trace.h"
#include "message/sip_message.h"
#include "platform/global_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace {

constexpr char16_t kEventSourceName[] = u"Pellaquin";

// Written once by the host at start-up, read by every module object of the process afterwards.
std::atomic<int> g_cabinetNumber{0};

/// A message buffer the module hands to the host; frees whatever the pointer holds at the end.
class OutgoingBuffer {
public:
    explicit OutgoingBuffer(const CSipMessage& message)
        : m_text(platform::GlobalAllocText(message.GetDocumentText())) {}
    ~OutgoingBuffer() { platform::GlobalFreeText(m_text); }
    OutgoingBuffer(const OutgoingBuffer&) = delete;
    OutgoingBuffer& operator=(const OutgoingBuffer&) = delete;

    char16_t** Address() { return &m_text; }
    /// Loads the text the host left (if any) into `message`.
    void LoadInto(CSipMessage& message) const {
        if (m_text != nullptr)
            message.SetMessageText(m_text);
    }

private:
    char16_t* m_text;
};

unsigned TraceValueOf(const void* handle) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle));
}

} // namespace

CExtensionModule::~CExtensionModule() {
    DeregisterSource();
}

#if VANTRELL_ABI_MSVC_DELETING_DESTRUCTOR
void* CExtensionModule::ScalarDeletingDestructor(unsigned flags) {
    void* whole = dynamic_cast<void*>(this); // the most derived object, as new gave it
    this->~CExtensionModule();               // virtual: the most derived class's destructor
    if ((flags & 1) != 0)
        ::operator delete(whole);
    return whole;
}
#endif

int CExtensionModule::GetModuleInfo(EM_MODULE_INFO*) {
    return 0;
}

int CExtensionModule::Initialize() {
    return 1;
}

int CExtensionModule::Start(CIExtensionHost* host, unsigned) {
    m_pHost = host;
    try {
        RegisterSource();
    } catch (...) {
        // The event-log source stays unregistered, as when the system refuses it.
        VANTRELL_TRACE(1, u"\nCExtensionModule    : ## EXCEPTION while registering the event log "
                          u"source!");
    }
    return 1;
}

int CExtensionModule::Stop() {
    return 1;
}

void CExtensionModule::Idle() {}

int CExtensionModule::ProcessReplyBuffer(char16_t** buffer) {
    return ProcessBuffer(buffer, Entry::Reply);
}

void CExtensionModule::ApplicationReply(CSipMessage&) {}

int CExtensionModule::ProcessRequestBuffer(char16_t** buffer) {
    return ProcessBuffer(buffer, Entry::Request);
}

int CExtensionModule::ApplicationRequest(CSipMessage& message) {
    message.SetStatus(kStatusNotServed);
    return 0;
}

int CExtensionModule::Reserved10() {
    return 0;
}

int CExtensionModule::SetCabinetNumber(int number) {
    g_cabinetNumber.store(number, std::memory_order_relaxed);
    VANTRELL_TRACE(3, u"\nCExtensionModule    : ## Server cabinet number = %d ##", number);
    return 1;
}

int CExtensionModule::Reserved12() {
    return 0;
}

int CExtensionModule::Reserved13() {
    return 0;
}

int CExtensionModule::HostEvent(int kind, ...) {
    va_list arguments;
    va_start(arguments, kind);
    int result = 0;
    try {
        result = OnHostEvent(kind, arguments);
    } catch (...) {
        VANTRELL_TRACE(1, u"\nCExtensionModule    : ## EXCEPTION in HostEvent()!");
    }
    va_end(arguments);
    return result;
}

int CExtensionModule::GetModuleValue() {
    return m_value;
}

void CExtensionModule::SetModuleValue(int value) {
    m_value = value;
}

const char16_t* CExtensionModule::GetModuleName() {
    return u"EM_XXX";
}

int CExtensionModule::Reserved18() {
    return 0;
}

int CExtensionModule::Reserved19() {
    return 0;
}

int CExtensionModule::Reserved20() {
    return 0;
}

int CExtensionModule::Reserved21() {
    return 0;
}

int CExtensionModule::OnHostEvent(int, va_list) {
    return 0;
}

int CExtensionModule::GetCabinetNumber() {
    return g_cabinetNumber.load(std::memory_order_relaxed);
}

void CExtensionModule::SendRequest(CSipMessage& message) {
    if (m_pHost == nullptr) {
        message.SetStatus(kStatusNoHost);
        return;
    }
    OutgoingBuffer buffer(message);
    m_pHost->SendRequest(this, buffer.Address(), kRequestTimeoutMs);
    buffer.LoadInto(message);
}

void CExtensionModule::SendNotification(CSipMessage& message) {
    const int status = message.GetStatus();
    message.SetStatus(kStatusInTransit);
    if (m_pHost != nullptr) {
        OutgoingBuffer buffer(message);
        m_pHost->SendNotification(this, buffer.Address());
        buffer.LoadInto(message);
    }
    message.SetStatus(status);
}

void CExtensionModule::DeregisterSource() {
    if (m_sysLog.m_hEventSource == nullptr)
        return;
    VANTRELL_TRACE(4, u"\nSWITCH (SysLog)     : DeregisterSource(): Unregister event source...");
    platform::DeregisterEventLogSource(m_sysLog.m_hEventSource);
    VANTRELL_TRACE(4, u"\nSWITCH (SysLog)     : DeregisterSource(): ...handle unregistered");
    m_sysLog.m_hEventSource = nullptr;
}

// The host's buffer is consumed and a new one returned whatever the handler does: the host
// frees what it gets back, so no exception may leave and no path may skip the exchange.
int CExtensionModule::ProcessBuffer(char16_t** buffer, Entry entry) noexcept {
    const char16_t* text = buffer != nullptr ? *buffer : nullptr;
    try {
        // A received text replaces the whole message, so the message is read from it directly
        // instead of being built empty first; only "" still goes through the empty message.
        CSipMessage message(text);
        const int result =
            RunHandler(message, text != nullptr && *text == u'\0' ? text : nullptr, entry);
        if (buffer != nullptr) {
            // The answer is allocated while the host's block is still held, so that it can
            // never be the host's own block back: a host may compare the pointers to see
            // whether its buffer was replaced.
            char16_t* answer = platform::GlobalAllocText(message.GetDocumentText());
            platform::GlobalFreeText(*buffer);
            *buffer = answer;
        }
        return result;
    } catch (...) {
        // Only the message document itself can get here (out of memory): no message to return.
        VANTRELL_TRACE(1, u"\nCExtensionModule    : ## EXCEPTION in %s()! No message returned",
                       entry == Entry::Reply ? u"ProcessReplyBuffer" : u"ProcessRequestBuffer");
        if (buffer != nullptr)
            platform::GlobalFreeText(*buffer);
        // The reply entry answers 1 whatever its handler did, a request that was not served 0.
        return entry == Entry::Reply ? 1 : 0;
    }
}

int CExtensionModule::RunHandler(CSipMessage& message, const char16_t* text, Entry entry) noexcept {
    try {
        if (text != nullptr)
            message.SetMessageText(text);
        if (entry == Entry::Reply) {
            ApplicationReply(message);
            return 1;
        }
        return ApplicationRequest(message);
    } catch (...) {
        if (entry == Entry::Reply) {
            VANTRELL_TRACE(1, u"\nCExtensionModule    : ## EXCEPTION in ProcessReplyBuffer()!");
            return 1;
        }
        VANTRELL_TRACE(1, u"\nCExtensionModule    : ## EXCEPTION in ProcessRequestBuffer()!");
    }
    try {
        message.SetStatus(kStatusException);
    } catch (...) {
        // Out of memory while marking the request: it goes back as the handler left it.
    }
    return 0;
}

void CExtensionModule::RegisterSource() {
    const char16_t* name = GetModuleName();
    if (name == nullptr)
        name = u"";
    VANTRELL_TRACE(4, u"\n%-20s: Register event log source \"%s\" ...", kEventSourceName, name);
    m_sysLog.msgIdPlainText = kMsgIdPlainText;
    VANTRELL_TRACE(4,
                   u"\nSWITCH (SysLog)     : RegisterSource(): source=%s, module=%s, "
                   u"MsgIdPlainText=0x%08X",
                   kEventSourceName, name, m_sysLog.msgIdPlainText);
    SetLogPrefix(name);
    if (m_sysLog.m_hEventSource != nullptr) {
        VANTRELL_TRACE(4, u"\nSWITCH (SysLog)     : RegisterSource(): handle already open, "
                          u"unregister it first");
        DeregisterSource();
    }
    VANTRELL_TRACE(4, u"\nSWITCH (SysLog)     : RegisterSource(): register source \"%s\"...",
                   kEventSourceName);
    m_sysLog.m_hEventSource = platform::RegisterEventLogSource(kEventSourceName);
    VANTRELL_TRACE(4, u"\nSWITCH (SysLog)     : ...source \"%s\" registered!", kEventSourceName);
    VANTRELL_TRACE(5, u"\nSWITCH (SysLog)     : RegisterSource(): m_hEventSource = 0x%08X...",
                   TraceValueOf(m_sysLog.m_hEventSource));
    VANTRELL_TRACE(4, u"\n%-20s: ... event log source \"%s\" registered", kEventSourceName, name);
}

void CExtensionModule::SetLogPrefix(const char16_t* moduleName) {
    const std::u16string_view name(moduleName);
    if (name.empty())
        return;
    constexpr std::u16string_view separator = u": ";
    m_sysLog.prefixLength = static_cast<int64_t>(name.size() + separator.size());
    if (m_sysLog.prefixLength + 1 > kSysLogPrefixSize)
        return;
    char16_t* end = std::copy(name.begin(), name.end(), m_sysLog.prefix);
    end = std::copy(separator.begin(), separator.end(), end);
    *end = u'\0';
}
