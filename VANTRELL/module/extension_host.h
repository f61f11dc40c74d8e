// The host's side of the contract: the operations a module may call and the module record.
//
// The host passes a pointer to its CIExtensionHost with Start. The layout of this interface is
// binary contract: 14 virtual operations in this order and no destructor (a host never hands
// its object to the module for deletion). On Linux slot N is vtable entry N; on Windows too.
#pragma once

#include <cstddef>
#include <cstdint>

class CIExtensionModule;

/// The host's object interface. A module calls only SendRequest, SendNotification and
/// ModuleStarted; the other slots are the host's own and answer 0 here.
///
/// Buffers are zero-terminated UTF-16 texts in fixed global memory blocks
/// (platform/global_memory.h). The host may free the module's block and store a new one (or
/// nothing) through the pointer; the module frees whatever the pointer holds after the call.
class CIExtensionHost {
public:
    virtual int Reserved0() { return 0; }
    virtual int Reserved1() { return 0; }
    virtual int Reserved2() { return 0; }
    virtual int Reserved3() { return 0; }
    virtual int Reserved4() { return 0; }
    virtual int Reserved5() { return 0; }
    virtual int Reserved6() { return 0; }
    virtual int Reserved7() { return 0; }
    virtual int Reserved8() { return 0; }
    /// Slot 9: delivers a request and blocks for at most `timeoutMs` until it is answered. On
    /// return `*buffer` holds the answer message, or is empty. The module ignores the result.
    virtual int SendRequest(CIExtensionModule* module, char16_t** buffer, uint32_t timeoutMs) = 0;
    virtual int Reserved10() { return 0; }
    /// Slot 11: delivers a notification; any text `*buffer` then holds goes back to the module.
    virtual int SendNotification(CIExtensionModule* module, char16_t** buffer) = 0;
    virtual int Reserved12() { return 0; }
    /// Slot 13: the module reports a successful start (`started` is 1).
    virtual int ModuleStarted(CIExtensionModule* module, int started) = 0;

protected:
    // Not part of the table: a host object is never destroyed through this interface.
    ~CIExtensionHost() = default;
};

/// Host-defined module information record, filled by CIExtensionModule::GetModuleInfo. The
/// module writes only the fields named below; every other byte belongs to the host.
struct EM_MODULE_INFO {
    /// Record size in bytes, set by the host; a module writes nothing into a record below
    /// kMinimumSize.
    uint32_t size;
    uint8_t hostDefined4[4];
    /// Capability flags; the module sets bits 0 and 1.
    uint32_t capabilities;
    uint8_t hostDefined12[12];
    /// Feature flags; the module sets bits 0 and 1.
    uint32_t features;
    uint8_t hostDefined28[4];
    /// Interface revision the module implements (100).
    uint32_t interfaceRevision;
    uint8_t hostDefined36[12];
    /// Number of module instances (1).
    uint32_t instanceCount;
    /// Module name, zero-terminated within the field.
    char16_t name[100];
    /// Module description, zero-terminated within the field.
    char16_t description[100];

    static constexpr uint32_t kMinimumSize = 452;
};

static_assert(offsetof(EM_MODULE_INFO, size) == 0);
static_assert(offsetof(EM_MODULE_INFO, capabilities) == 8);
static_assert(offsetof(EM_MODULE_INFO, features) == 24);
static_assert(offsetof(EM_MODULE_INFO, interfaceRevision) == 32);
static_assert(offsetof(EM_MODULE_INFO, instanceCount) == 48);
static_assert(offsetof(EM_MODULE_INFO, name) == 52);
static_assert(offsetof(EM_MODULE_INFO, description) == 252);
static_assert(sizeof(EM_MODULE_INFO) >= EM_MODULE_INFO::kMinimumSize);
