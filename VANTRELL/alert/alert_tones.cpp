// The tone sequence for an alert's severity, played on the module's beep thread.
#include "alert/alert_module.h"

#include "debug/trace.h"

namespace {

/// Silence between two passes of a sequence.
constexpr uint32_t kPauseBetweenPassesMs = 15000;
/// Passes of a sequence: until stopped.
constexpr int32_t kRepeatUntilStopped = -1;

} // namespace

bool CAlertExtensionModule::PlaySeverityTone(int severity) {
    VANTRELL_TRACE(2, u"\nVANTRELL            : Beep tone for severity %d", severity);
    // Returns before the lock and before Stop, so a sequence already playing goes on.
    if (severity == kSeverityUnknown) {
        VANTRELL_TRACE(1, u"\nVANTRELL            : ERROR! Unknwon alert severity not handled!");
        return false;
    }
    std::lock_guard<std::mutex> guard(m_toneLock);
    // Stays null for severity 0, which leads to the stop at the end.
    const Sequence* sequence = nullptr;
    if (severity == kSeverityWarning) {
        VANTRELL_TRACE(2, u"\nVANTRELL            : Play beep tone warning sequence");
        sequence = &m_warningSequence;
    } else if (severity == kSeverityError) {
        VANTRELL_TRACE(2, u"\nVANTRELL            : Play beep tone error sequence");
        sequence = &m_errorSequence;
    }
    if (sequence != nullptr && sequence->bytes && sequence->length != 0) {
        // The running sequence is ended before the one thread object is started again. Both calls
        // happen under m_toneLock, so no other host thread can start a sequence in between.
        m_thread.Stop();
        return m_thread.Start(sequence->bytes.get(), sequence->length, kRepeatUntilStopped,
                              kPauseBetweenPassesMs);
    }
    VANTRELL_TRACE(2, u"\nVANTRELL            : Stop beep tone sequence");
    // Also reached for a warning or error whose sequence is empty, for example after a failed
    // allocation, so the previous tone does not continue under the new severity.
    m_thread.Stop();
    return false;
}

bool CAlertExtensionModule::StopTone() {
    VANTRELL_TRACE(2, u"\nVANTRELL            : Stop beep tone sequence");
    std::lock_guard<std::mutex> guard(m_toneLock);
    return m_thread.Stop();
}
