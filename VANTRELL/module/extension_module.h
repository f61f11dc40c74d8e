// The module's side of the contract (CIExtensionModule) and the behaviour every module shares
// (CExtensionModule): message buffers to message documents and back, sending to the host, the
// server cabinet number and the event-log source.
#pragma once

#include "module/extension_host.h"
#include "module/sys_base.h"
#include "platform/abi.h"
#include "platform/event_log.h"

#include <cstdarg>
#include <cstdint>
#include <new>

class CSipMessage;

/// The interface through which a host drives a module. Its slot order is binary contract: slot 0
/// is the virtual destructor, slots 1 to 17 follow in declaration order. With the Itanium C++ ABI
/// (Linux) the destructor takes two vtable entries, so slot N >= 1 is entry N + 1; on Windows,
/// entry N (platform/abi.h).
class CIExtensionModule {
public:
#if VANTRELL_ABI_MSVC_DELETING_DESTRUCTOR
    /// Slot 0 in the shape an MSVC-built host calls: destroys the module and, when bit 0 of
    /// `flags` is set, frees its memory; returns the object's address.
    virtual void* ScalarDeletingDestructor(unsigned flags) = 0;
    /// `delete` of a module runs slot 0, the one destructor entry there is.
    void operator delete(CIExtensionModule* module, std::destroying_delete_t) {
        module->ScalarDeletingDestructor(1);
    }

protected:
    ~CIExtensionModule() = default;

public:
#else
    virtual ~CIExtensionModule() = default;
#endif
    /// Slot 1: fills the host's record; 1 when filled, 0 when not.
    virtual int GetModuleInfo(EM_MODULE_INFO* info) = 0;
    /// Slot 2.
    virtual int Initialize() = 0;
    /// Slot 3: the host hands over its object; it stays the host's.
    virtual int Start(CIExtensionHost* host, unsigned flags) = 0;
    /// Slot 4.
    virtual int Stop() = 0;
    /// Slot 5.
    virtual void Idle() = 0;
    /// Slot 6: answers and notifications from the host. Takes the host's buffer (`*buffer`, may
    /// be empty) and stores a new buffer holding the message as the handler left it.
    virtual int ProcessReplyBuffer(char16_t** buffer) = 0;
    /// Slot 7: handles a message that arrived at slot 6.
    virtual void ApplicationReply(CSipMessage& message) = 0;
    /// Slot 8: requests from the host; the buffer rules of slot 6.
    virtual int ProcessRequestBuffer(char16_t** buffer) = 0;
    /// Slot 9: handles a request that arrived at slot 8; its result is slot 8's result.
    virtual int ApplicationRequest(CSipMessage& message) = 0;
    /// Slot 10.
    virtual int Reserved10() = 0;
    /// Slot 11: the server cabinet number, carried by every message a module creates.
    virtual int SetCabinetNumber(int number) = 0;
    /// Slot 12.
    virtual int Reserved12() = 0;
    /// Slot 13.
    virtual int Reserved13() = 0;
    /// Slot 14: an event of the host with arguments depending on `kind`.
    virtual int HostEvent(int kind, ...) = 0;
    /// Slot 15.
    virtual int GetModuleValue() = 0;
    /// Slot 16.
    virtual void SetModuleValue(int value) = 0;
    /// Slot 17: the module's name; the text lives as long as the module.
    virtual const char16_t* GetModuleName() = 0;
};

#if VANTRELL_ABI_MSVC_DELETING_DESTRUCTOR
/// Slot 0 of a final class that implements CIExtensionModule itself (CExtensionModule and the
/// classes derived from it have theirs): write VANTRELL_MODULE_DESTRUCTOR_SLOT(Class) among its
/// public members. Nothing where slot 0 is the virtual destructor.
#define VANTRELL_MODULE_DESTRUCTOR_SLOT(Class)                                                     \
    void* ScalarDeletingDestructor(unsigned flags) override {                                      \
        this->~Class();                                                                            \
        if ((flags & 1) != 0)                                                                      \
            ::operator delete(this);                                                               \
        return this;                                                                               \
    }
#else
#define VANTRELL_MODULE_DESTRUCTOR_SLOT(Class)
#endif

/// Characters of SysLogSource::prefix, including the terminating zero.
inline constexpr int kSysLogPrefixSize = 32;

/// A module's event-log source: registered at Start, deregistered at destruction.
struct SysLogSource {
    /// "<module name>: ", when it fits; empty otherwise.
    char16_t prefix[kSysLogPrefixSize];
    /// Characters of the module name plus ": ".
    int64_t prefixLength;
    /// The registered source; empty when not registered.
    platform::EventLogSourceHandle m_hEventSource;
    /// Message identifier of plain-text entries.
    uint32_t msgIdPlainText;
};

/// What every module shares. A module derives from it and overrides the handlers
/// (ApplicationReply, ApplicationRequest) and what else it needs. No exception leaves an
/// operation that the host calls through the message entry points.
class CExtensionModule : public CIExtensionModule, public CSysBase {
public:
    /// Status of a message sent without a known host.
    static constexpr int kStatusNoHost = 6;
    /// Status of a request whose handler ended with an exception.
    static constexpr int kStatusException = 13;
    /// Status a notification carries while it is with the host.
    static constexpr int kStatusInTransit = 255;
    /// Status ApplicationRequest sets when a module serves no requests.
    static constexpr int kStatusNotServed = 1;
    /// How long SendRequest lets the host take for an answer.
    static constexpr uint32_t kRequestTimeoutMs = 5000;
    /// Message identifier of plain-text entries, set at registration.
    static constexpr uint32_t kMsgIdPlainText = 0x40000000;

    CExtensionModule() = default;
    CExtensionModule(const CExtensionModule&) = delete;
    CExtensionModule& operator=(const CExtensionModule&) = delete;

    /// Returns 0: the base has no record to fill.
    int GetModuleInfo(EM_MODULE_INFO* info) override;
    /// Returns 1.
    int Initialize() override;
    /// Remembers the host (not owned), registers the event-log source "Pellaquin" (replacing
    /// one already registered) and returns 1. `flags` is not used.
    int Start(CIExtensionHost* host, unsigned flags) override;
    /// Returns 1.
    int Stop() override;
    /// Does nothing.
    void Idle() override;
    /// Parses the host's buffer, runs ApplicationReply, allocates a new buffer with the
    /// message's text (empty if it has none or the allocation fails), then frees the host's
    /// buffer and stores the new one: it is never the host's block back. Returns 1. An
    /// exception of the handler is traced and swallowed.
    int ProcessReplyBuffer(char16_t** buffer) override;
    /// Does nothing.
    void ApplicationReply(CSipMessage& message) override;
    /// As ProcessReplyBuffer, running ApplicationRequest; returns its result. An exception of
    /// the handler is traced and gives status 13 and result 0.
    int ProcessRequestBuffer(char16_t** buffer) override;
    /// Sets status 1 (not served) and returns 0.
    int ApplicationRequest(CSipMessage& message) override;
    /// Returns 0.
    int Reserved10() override;
    /// Sets the process-wide cabinet number; returns 1.
    int SetCabinetNumber(int number) override;
    /// Returns 0.
    int Reserved12() override;
    /// Returns 0.
    int Reserved13() override;
    /// Forwards `kind` and the other arguments unchanged to OnHostEvent; returns its result.
    int HostEvent(int kind, ...) override;
    /// The value last set by SetModuleValue (0 at construction).
    int GetModuleValue() override;
    void SetModuleValue(int value) override;
    /// "EM_XXX"; a module returns its own name.
    const char16_t* GetModuleName() override;

    /// Slots 18 to 21: return 0.
    virtual int Reserved18();
    virtual int Reserved19();
    virtual int Reserved20();
    virtual int Reserved21();
    /// Slot 22: the receiver of HostEvent; returns 0.
    virtual int OnHostEvent(int kind, va_list arguments);

    /// Deregisters the event-log source if one is registered. Declared after the last slot:
    /// where slot 0 is not the destructor itself, its entries follow the contract's.
    virtual ~CExtensionModule();
#if VANTRELL_ABI_MSVC_DELETING_DESTRUCTOR
    void* ScalarDeletingDestructor(unsigned flags) override;
#endif

    /// The process-wide server cabinet number: 0 until SetCabinetNumber.
    static int GetCabinetNumber();

protected:
    /// Sends `message` to the host as a request and waits up to kRequestTimeoutMs; the host's
    /// answer, if any, replaces the message. Without a host the message gets status 6.
    void SendRequest(CSipMessage& message);
    /// Sends `message` to the host as a notification (status 255 while in transit) and loads
    /// back whatever text the host leaves; the message ends with the status it had before.
    void SendNotification(CSipMessage& message);
    /// Deregisters the event-log source if one is registered.
    void DeregisterSource();

    CIExtensionHost* m_pHost = nullptr;
    SysLogSource m_sysLog{};
    int m_value = 0;

private:
    enum class Entry { Reply, Request };
    int ProcessBuffer(char16_t** buffer, Entry entry) noexcept;
    int RunHandler(CSipMessage& message, const char16_t* text, Entry entry) noexcept;
    void RegisterSource();
    void SetLogPrefix(const char16_t* moduleName);
};
