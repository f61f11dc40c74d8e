// The alert module's life: construction with the default sequences, start with the beep
// configuration from the host, stop, and the module record.
#include "alert/alert_module.h"

#include "alert/alert_messages.h"
#include "debug/trace.h"
#include "devices/beep_sequence.h"
#include "message/sip_message.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

namespace {

/// Separator lines framing the start and stop banners: 90 dashes.
constexpr char16_t kDashes[] =
    u"------------------------------------------------------------------------------------------";
// The 91 units are the 90 dashes plus the terminating zero, so a line of another length stops the
// build.
static_assert(sizeof kDashes / sizeof kDashes[0] == 91);

/// Writes `text` into a 100-unit text field of the module record: cut to 99 characters, the
/// rest of the field zero-filled, so the field always ends with a 0.
void CopyText(char16_t (&target)[100], const char16_t* text) {
    const size_t length = std::min<size_t>(std::char_traits<char16_t>::length(text), 99);
    // copy_n returns the position after the last copied character, and the zero fill begins there:
    // "VANTRELL" takes 8 units and leaves 92 zeros.
    std::fill(std::copy_n(text, length, target), std::end(target), u'\0');
}

} // namespace

CAlertExtensionModule::CAlertExtensionModule() {
    // The results are not checked because a failed copy leaves `bytes` null, which
    // PlaySeverityTone treats as nothing to play.
    CopyDefault(m_warningSequence, kDefaultWarningSequence.data(), kDefaultWarningSequence.size());
    CopyDefault(m_errorSequence, kDefaultErrorSequence.data(), kDefaultErrorSequence.size());
}

CAlertExtensionModule::~CAlertExtensionModule() = default;

bool CAlertExtensionModule::CopyDefault(Sequence& sequence, const uint8_t* bytes, size_t length) {
    // The nothrow form yields null instead of throwing, so a shortage of memory costs one default
    // tone but not the construction of the module.
    sequence.bytes.reset(new (std::nothrow) uint8_t[length]);
    if (!sequence.bytes)
        return false;
    std::memcpy(sequence.bytes.get(), bytes, length);
    sequence.length = length;
    return true;
}

int CAlertExtensionModule::GetModuleInfo(EM_MODULE_INFO* info) noexcept {
    if (info == nullptr || info->size < EM_MODULE_INFO::kMinimumSize)
        return 0;
    info->capabilities |= 3;
    info->features |= 3;
    info->interfaceRevision = 100;
    info->instanceCount = 1;
    CopyText(info->name, kModuleName);
    CopyText(info->description, kModuleDescription);
    return 1;
}

const char16_t* CAlertExtensionModule::GetModuleName() noexcept {
    return kModuleName;
}

// No exception may unwind into the host (one built with another compiler cannot catch it): a
// failure on the way is traced and answered with 0.
int CAlertExtensionModule::Start(CIExtensionHost* host, unsigned flags) noexcept {
    try {
        VANTRELL_TRACE(1, u"\n\n%s", kDashes);
        VANTRELL_TRACE(1, u"\n### Starting module %s ###\n", kModuleName);
        CExtensionModule::Start(host, flags);
        QueryBeepConfiguration();
        if (m_pHost != nullptr)
            m_pHost->ModuleStarted(this, 1);

        VANTRELL_TRACE(1, u"\n\n### Start of module %s completed successfully ###", kModuleName);
        VANTRELL_TRACE(1, u"\n%s\n", kDashes);
        return 1;
    } catch (...) {
        VANTRELL_TRACE(1, u"\nVANTRELL            : ## EXCEPTION in Start()!");
        return 0;
    }
}

// A query that cannot be made (out of memory) counts as one without a usable answer: the beep
// switch stays as it is and the start goes on.
void CAlertExtensionModule::QueryBeepConfiguration() noexcept {
    try {
        CSipMessage configuration(CSipMessage::Header{alert::kOpConfigQuery, alert::kConfigBeep,
                                                      static_cast<uint32_t>(GetCabinetNumber())});
        SendRequest(configuration);
        if (alert::IsAcceptedStatus(configuration.GetStatus()) &&
            configuration.GetDataLength() != 0) {
            bool on = configuration.GetDataByte() == 1;
            m_beepAlert = on ? 1 : 0;
            VANTRELL_TRACE(2, u"\nVANTRELL            : Beep alert %s",
                           on ? u"enabled" : u"disabled");
        }
    } catch (...) {
        VANTRELL_TRACE(1, u"\nVANTRELL            : ## EXCEPTION while asking for the beep "
                          u"configuration! Beep alert unchanged");
    }
}

int CAlertExtensionModule::Stop() noexcept {
    try {
        VANTRELL_TRACE(1, u"\n\n%s", kDashes);
        VANTRELL_TRACE(1, u"\n### Stopping module %s ###\n", kModuleName);
        {
            std::lock_guard<std::mutex> guard(m_toneLock);
            m_thread.Stop();
        }
        VANTRELL_TRACE(1, u"\n\n### Stop of module %s completed successfully ###", kModuleName);
        VANTRELL_TRACE(1, u"\n%s\n", kDashes);
        return 1;
    } catch (...) {
        VANTRELL_TRACE(1, u"\nVANTRELL            : ## EXCEPTION in Stop()!");
        return 0;
    }
}

// Known bytes lie one above the internal severity, so 3 becomes 2 (error), while 0 or 4 becomes
// -1.
int CAlertExtensionModule::SeverityOfStatusByte(uint8_t statusByte) {
    switch (statusByte) {
    case 1:
        return kSeverityOk;
    case 2:
        return kSeverityWarning;
    case 3:
        return kSeverityError;
    default:
        return kSeverityUnknown;
    }
}
