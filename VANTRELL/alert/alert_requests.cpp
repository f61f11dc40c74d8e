// Requests from the host: whether alerts are pending, and their acknowledgement.
#include "alert/alert_module.h"

#include "alert/alert_messages.h"
#include "debug/trace.h"
#include "message/sip_message.h"

using namespace alert;

namespace {

void TraceRequest(int level, const char16_t* format, CSipMessage& request) {
    if (!g_Debug.IsTraceOn())
        return;
    // The message number is printed as two 16-bit halves side by side: 0x12345678 is passed as
    // 0x1234 and 0x5678.
    uint32_t messageId = request.GetCommandValue(u"MID");
    g_Debug.Trace(level, format, static_cast<int>(request.GetCommandValue(u"CA")),
                  request.GetCommandValue(u"OC"), request.GetCommandValue(u"OE"),
                  request.GetCommandValue(u"OI"), messageId >> 16, messageId & 0xFFFF,
                  request.GetStatus(), static_cast<int>(request.GetDataLength()));
}

constexpr char16_t kRequestLine[] = u"\nVANTRELL (REQUEST)  : CABID %04d: OC 0x%04X-0x%04X OID "
                                    u"0x%04X MID 0x%04X%04X Stat 0x%02X Len %04d";

} // namespace

int CAlertExtensionModule::ApplicationRequest(CSipMessage& request) noexcept {
    int result = 0;
    try {
        TraceRequest(2, kRequestLine, request);
        // The request is being handled until one of the answers below writes its status. That
        // status (19, what a request without "STATUS" reads as) is not written first: nothing
        // reads the request in between.
        auto cabinet = static_cast<int32_t>(request.GetCommandValue(u"CA"));
        if (cabinet == GetCabinetNumber() || cabinet == -1) {
            result = 1;
            switch (request.GetCommandValue(u"OC")) {
            case kOpAlertsPending:
                request.SetAnswerByte(HasPendingAlerts() ? 1 : 0);
                break;
            case kOpAcknowledge:
                request.SetAnswerByte(static_cast<uint8_t>(AcknowledgeAlerts()));
                break;
            default:
                result = 0;
                request.SetStatus(kStatusNotServed);
                break;
            }
            TraceRequest(2, kRequestLine, request);
        } else {
            request.SetStatus(kStatusWrongCabinet);
        }
    } catch (...) {
        // Marking and tracing may fail as well (out of memory): neither may leave the handler.
        try {
            request.SetStatus(kStatusException);
        } catch (...) {
        }
        try {
            if (g_Debug.IsTraceOn())
                g_Debug.Trace(1,
                              u"\nVANTRELL (REQUEST)  : ## EXCEPTION! CABID %04d: OpCode "
                              u"0x%04X-0x%04X ObjId 0x%04X Status 0x%02X Len %d",
                              static_cast<int>(request.GetCommandValue(u"CA")),
                              request.GetCommandValue(u"OC"), request.GetCommandValue(u"OE"),
                              request.GetCommandValue(u"OI"), request.GetStatus(),
                              static_cast<int>(request.GetDataLength()));
        } catch (...) {
        }
    }
    return result;
}

int CAlertExtensionModule::AcknowledgeAlerts() {
    // With nothing pending the call still succeeds, but the tone is left alone and no notification
    // goes out.
    if (!HasPendingAlerts())
        return 1;
    ClearPendingAlerts();
    if (m_beepAlert != 0) {
        VANTRELL_TRACE(2, u"\nVANTRELL            : Stop system speaker sound!");
        // ClearPendingAlerts has released m_lock by now, so the two locks are never nested here.
        // StopTone must not be called inside this block: it takes m_toneLock itself, and a
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> guard(m_toneLock);
        m_thread.Stop();
    }
    CSipMessage notification(kOpAcknowledge, static_cast<uint32_t>(GetCabinetNumber()), 1);
    SendNotification(notification);
    return 1;
}
