// A module that hands every buffer back empty and sends nothing: the simulator must cope.
#include "module/exports.h"
#include "module/extension_module.h"
#include "platform/global_memory.h"

namespace {

// Implements the module interface with constant answers, except that both buffer calls free the
// text handed to them. EM_Create gives out one shared instance, made on the first call, and
// EM_Delete destroys it, so a pointer from EM_Create must not be used after EM_Delete.
class EmptyModule final : public CIExtensionModule {
public:
    VANTRELL_MODULE_DESTRUCTOR_SLOT(EmptyModule)
    int GetModuleInfo(EM_MODULE_INFO*) override { return 0; }
    int Initialize() override { return 1; }
    int Start(CIExtensionHost*, unsigned) override { return 1; }
    int Stop() override { return 1; }
    void Idle() override {}
    int ProcessReplyBuffer(char16_t** buffer) override { return Drop(buffer); }
    void ApplicationReply(CSipMessage&) override {}
    int ProcessRequestBuffer(char16_t** buffer) override { return Drop(buffer); }
    int ApplicationRequest(CSipMessage&) override { return 0; }
    int Reserved10() override { return 0; }
    int SetCabinetNumber(int) override { return 1; }
    int Reserved12() override { return 0; }
    int Reserved13() override { return 0; }
    int HostEvent(int, ...) override { return 0; }
    int GetModuleValue() override { return 0; }
    void SetModuleValue(int) override {}
    const char16_t* GetModuleName() override { return u"EMPTY"; }

private:
    // Reports 1 although there is no text to use, so a caller has to look at the buffer and not
    // just at the result.
    static int Drop(char16_t** buffer) {
        platform::GlobalFreeText(*buffer);
        return 1;
    }
};

EmptyModule* g_module = nullptr;

} // namespace

int EM_Create(CIExtensionModule** module) {
    if (g_module == nullptr)
        g_module = new EmptyModule;
    *module = g_module;
    return 1;
}

int EM_Delete() {
    // Returns 0 when there is no instance, so a second delete does no harm.
    if (g_module == nullptr)
        return 0;
    delete g_module;
    // Lets a later EM_Create build a new instance instead of returning the deleted one.
    g_module = nullptr;
    return 1;
}

const char16_t* EM_GetModuleName() {
    return u"EMPTY";
}
