// Messages from the host outside requests: alerts, weighed against the system status and
// kept until acknowledged, and configuration changes.
#include "alert/alert_module.h"

#include "alert/alert_messages.h"
#include "debug/trace.h"
#include "message/sip_message.h"

#include <algorithm>
#include <new>
#include <vector>

using namespace alert;

namespace {

const char16_t* EnabledText(bool on) {
    return on ? u"enabled" : u"disabled";
}

/// Traces `format` with the message's CA, OC, OE, OI, status and data length.
void TraceHeader(int level, const char16_t* format, CSipMessage& message) {
    // Testing the switch first spares the lookups of the command values while tracing is off.
    if (!g_Debug.IsTraceOn())
        return;
    g_Debug.Trace(level, format, static_cast<int>(message.GetCommandValue(u"CA")),
                  message.GetCommandValue(u"OC"), message.GetCommandValue(u"OE"),
                  message.GetCommandValue(u"OI"), message.GetStatus(),
                  static_cast<int>(message.GetDataLength()));
}

} // namespace

void CAlertExtensionModule::ApplicationReply(CSipMessage& message) noexcept {
    try {
        VANTRELL_TRACE(4, u"\nVANTRELL            :   -> ApplicationReply()");
        TraceHeader(2,
                    u"\nVANTRELL (REPLY)    : CABID %04d: OC 0x%04X-0x%04X OID 0x%04X Stat "
                    u"0x%02X Len %d",
                    message);
        switch (message.GetCommandValue(u"OC")) {
        case kOpAlert:
            ProcessAlert(message);
            break;
        case kOpConfigChange:
            ApplyConfiguration(message);
            break;
        default:
            break;
        }
        VANTRELL_TRACE(4, u"\nVANTRELL            :   <- ApplicationReply()");
    } catch (...) {
        VANTRELL_TRACE(1, u"\nVANTRELL (REPLY)    : ## EXCEPTION in ApplicationReply()!");
    }
}

void CAlertExtensionModule::ApplyConfiguration(CSipMessage& message) {
    switch (message.GetCommandValue(u"OE")) {
    case kConfigBeep:
        SetBeepAlert(message);
        break;
    case kConfigWarningSequence:
        SetSequence(message, m_warningSequence, u"warning");
        break;
    case kConfigErrorSequence:
        SetSequence(message, m_errorSequence, u"error");
        break;
    case kConfigMail: {
        // Only the byte 1 switches on; 0, 2 or another value switches off. The beep and admin
        // switches follow the same rule.
        bool on = message.GetDataByte() == 1;
        m_mailAlert = on ? 1 : 0;
        VANTRELL_TRACE(2, u"\nVANTRELL (REPLY)    : Mail alert %s", EnabledText(on));
        break;
    }
    case kConfigAdmin: {
        bool on = message.GetDataByte() == 1;
        m_adminAlert = on ? 1 : 0;
        VANTRELL_TRACE(2, u"\nVANTRELL (REPLY)    : Admin alert %s", EnabledText(on));
        break;
    }
    default:
        break;
    }
}

void CAlertExtensionModule::SetBeepAlert(CSipMessage& message) {
    bool on = message.GetDataByte() == 1;
    VANTRELL_TRACE(2, u"\nVANTRELL (REPLY)    : Beep alert %s", EnabledText(on));
    // exchange stores the new switch and returns the old one in a single step, so concurrent
    // changes each see the value they really replaced. The tone reacts to a transition only: a
    // repeated "enabled" does not restart a sequence.
    bool wasOn = m_beepAlert.exchange(on ? 1 : 0) != 0;
    // The new switch is already stored here, so it applies to later alerts even when nothing is
    // pending now.
    if (!HasPendingAlerts())
        return;
    if (on && !wasOn) {
        VANTRELL_TRACE(
            3,
            u"\nVANTRELL (REPLY)    : Beep alert configuration changed from disabled to enabled");
        CSipMessage newest;
        // HasPendingAlerts read only the counter, and another thread may have cleared the list
        // since, so the result is checked again. The severity comes from the data byte of the
        // stored alert, without a new status query.
        if (GetLastPendingAlert(newest))
            PlaySeverityTone(SeverityOfStatusByte(newest.GetDataByte()));
    } else if (!on && wasOn) {
        VANTRELL_TRACE(
            3,
            u"\nVANTRELL (REPLY)    : Beep alert configuration changed from enabled to disabled");
        StopTone();
    }
}

void CAlertExtensionModule::SetSequence(CSipMessage& message, Sequence& sequence,
                                        const char16_t* which) {
    uint32_t length = message.GetDataLength();
    if (!IsAcceptedStatus(message.GetStatus()) || length != kPushedSequenceLength) {
        VANTRELL_TRACE(1, u"\nVANTRELL (REPLY)    : ERROR! Illegal size %d of beep %s sequence!",
                       static_cast<int>(length), which);
        return;
    }
    // The announced length is only a claim about the text: a value that decodes into fewer
    // bytes would leave part of the block undefined, so it is refused like a wrong length.
    message.ReadDataBytes();
    const std::vector<uint8_t>& bytes = message.DataBytes();
    if (bytes.size() < length) {
        VANTRELL_TRACE(1, u"\nVANTRELL (REPLY)    : ERROR! Illegal size %d of beep %s sequence!",
                       static_cast<int>(bytes.size()), which);
        return;
    }
    std::lock_guard<std::mutex> guard(m_toneLock);
    sequence.bytes.reset(new (std::nothrow) uint8_t[length]);
    sequence.length = sequence.bytes ? length : 0;
    if (sequence.bytes)
        std::copy_n(bytes.begin(), length, sequence.bytes.get());
}

// The severity is taken from the system status the host reports now, not from the alert's own
// data. It decides both what happens to the pending list and which tone is played.
void CAlertExtensionModule::ProcessAlert(CSipMessage& alert) {
    TraceHeader(3,
                u"\nVANTRELL (REPLY)    : Process alert: CABID %04d: OC 0x%04X-0x%04X OID 0x%04X "
                u"Stat 0x%02X Len %d",
                alert);
    int severity = kSeverityUnknown;
    if (alert.GetCommandValue(u"OC") == kOpAlert) {
        // The query goes to the cabinet named in the alert. Without an accepted answer the
        // severity stays -1, so the pending list is left as it is.
        CSipMessage query(kOpSystemStatus, alert.GetCommandValue(u"CA"));
        SendRequest(query);
        if (IsAcceptedStatus(query.GetStatus()))
            severity = SeverityOfStatusByte(query.GetDataByte());
        switch (severity) {
        case kSeverityOk:
            VANTRELL_TRACE(2, u"\nVANTRELL            : System status OK - clear pending alerts");
            // An OK status drops every waiting alert without an acknowledgement, and unlike
            // AcknowledgeAlerts it sends the host no notification.
            ClearPendingAlerts();
            break;
        case kSeverityWarning:
            VANTRELL_TRACE(2, u"\nVANTRELL            : Add warning alert to be acknowledged");
            AddPendingAlert(alert);
            break;
        case kSeverityError:
            VANTRELL_TRACE(2, u"\nVANTRELL            : Add error alert to be acknowledged");
            AddPendingAlert(alert);
            break;
        default:
            break;
        }
    }
    if (m_beepAlert != 0) {
        VANTRELL_TRACE(2, u"\nVANTRELL            : Process beep alert for severity %d", severity);
        // Severity 0 is passed on as well, because it makes PlaySeverityTone stop a running
        // sequence once the system is OK again.
        PlaySeverityTone(severity);
    }
    if (m_mailAlert != 0)
        VANTRELL_TRACE(2, u"\nVANTRELL            : Generate eMail alert");
    if (m_adminAlert != 0)
        VANTRELL_TRACE(2, u"\nVANTRELL            : Generate admin alert");
}

void CAlertExtensionModule::AddPendingAlert(CSipMessage& alert) {
    platform::CriticalSectionGuard guard(m_lock);
    // Making room before the append keeps the list at 100 or fewer: the 101st alert takes it from
    // 100 to 99 and back to 100. A reader of the counter without the lock may see 99 for a moment,
    // but not 0.
    if (m_pendingAlerts.size() >= kMaxPendingAlerts) {
        m_pendingAlerts.pop_front();
        --m_pendingCount;
    }
    // The list owns a new message built from the alert's text, so it does not depend on how long
    // the caller's message lives.
    m_pendingAlerts.push_back(std::make_unique<CSipMessage>(alert.GetDocumentText().c_str()));
    ++m_pendingCount;
    VANTRELL_TRACE(2, u"\nVANTRELL            : Alert 0x%04X-0x%04X added to pending alerts (%d)",
                   alert.GetCommandValue(u"OC"), alert.GetCommandValue(u"OE"),
                   static_cast<int>(m_pendingAlerts.size()));
    // The notification carries the same opcode with which the host asks whether alerts are
    // pending.
    CSipMessage notification(kOpAlertsPending, static_cast<uint32_t>(GetCabinetNumber()), 1);
    SendNotification(notification);
}

void CAlertExtensionModule::ClearPendingAlerts() {
    platform::CriticalSectionGuard guard(m_lock);
    VANTRELL_TRACE(2, u"\nVANTRELL            : Clear all pending alerts (%d)",
                   static_cast<int>(m_pendingAlerts.size()));
    m_pendingAlerts.clear();
    // Reset under the same lock as the list, so that both agree again when the lock is released.
    m_pendingCount = 0;
}

bool CAlertExtensionModule::HasPendingAlerts() {
    // Read without m_lock, so the value may be outdated by the time the caller acts on it.
    uint64_t count = m_pendingCount;
    VANTRELL_TRACE(2, u"\nVANTRELL            : %d alerts are pending", static_cast<int>(count));
    return count != 0;
}

bool CAlertExtensionModule::GetLastPendingAlert(CSipMessage& out) {
    platform::CriticalSectionGuard guard(m_lock);
    if (m_pendingAlerts.empty())
        return false;
    // AddPendingAlert appends at the end, so back() is the newest alert. Its text is handed over
    // under the lock because another thread may drop the stored message right afterwards.
    out.SetMessageText(m_pendingAlerts.back()->GetDocumentText().c_str());
    return true;
}
