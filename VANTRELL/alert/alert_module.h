// CAlertExtensionModule: the library's one module object. It keeps the alerts that wait for
// an operator's acknowledgement, takes its beep, mail and admin switches and its two tone
// sequences from the host, and plays the warning or error sequence for an alert.
#pragma once

#include "devices/beep_thread.h"
#include "module/extension_module.h"
#include "platform/critical_section.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

/// The module's name, as the host sees it (GetModuleName, EM_GetModuleName, the module record).
inline constexpr char16_t kModuleName[] = u"VANTRELL";
/// The description the module record carries.
inline constexpr char16_t kModuleDescription[] = u"Alert handling module";

class CAlertExtensionModule final : public CExtensionModule {
public:
    /// Most alerts kept for acknowledgement; the oldest drops out beyond it.
    static constexpr size_t kMaxPendingAlerts = 100;
    /// Severities inside the module.
    static constexpr int kSeverityUnknown = -1;
    static constexpr int kSeverityOk = 0;
    static constexpr int kSeverityWarning = 1;
    static constexpr int kSeverityError = 2;

    /// Nothing pending, beep, mail and admin alerts off, the default tone sequences.
    CAlertExtensionModule();
    /// Releases the sequences, stops the tone thread, frees the pending alerts.
    ~CAlertExtensionModule() override;

    /// Fills the host's record (name, description, flags); 0 and nothing written when the
    /// record is smaller than EM_MODULE_INFO::kMinimumSize.
    int GetModuleInfo(EM_MODULE_INFO* info) noexcept override;
    /// Registers with the host and asks it for the beep switch (a request of at most 5 s).
    /// 0 when an exception ended the start (it is traced and goes no further).
    int Start(CIExtensionHost* host, unsigned flags) noexcept override;
    /// Stops a playing tone sequence; alerts and configuration stay. 0 when an exception ended
    /// the stop (it is traced and goes no further).
    int Stop() noexcept override;
    /// Alerts (0x2322) and configuration changes (0xE002) from the host. An exception ends the
    /// handling; it is traced and goes no further.
    void ApplicationReply(CSipMessage& message) noexcept override;
    /// Requests: are alerts pending (0x2240), acknowledge them (0x2241). Returns 1 when the
    /// request was for this cabinet and served. An exception is traced and answered with status
    /// 13 and the result reached so far.
    int ApplicationRequest(CSipMessage& request) noexcept override;
    /// "VANTRELL".
    const char16_t* GetModuleName() noexcept override;

    /// Weighs an alert against the system status the host reports, keeps or clears alerts and
    /// plays the matching tone sequence when beeping is on.
    void ProcessAlert(CSipMessage& alert);
    /// Keeps a copy of `alert` (dropping the oldest beyond the limit) and notifies the host.
    void AddPendingAlert(CSipMessage& alert);
    /// Forgets every pending alert.
    void ClearPendingAlerts();
    /// Whether alerts wait for acknowledgement.
    bool HasPendingAlerts();
    /// How many alerts wait for acknowledgement: never more than kMaxPendingAlerts.
    size_t PendingAlertCount() const noexcept { return size_t(m_pendingCount.load()); }
    /// Loads the newest pending alert into `out`; false when nothing is pending.
    bool GetLastPendingAlert(CSipMessage& out);
    /// Clears the pending alerts, stops the tone and notifies the host. Always 1.
    int AcknowledgeAlerts();

    /// Plays the warning (1) or error (2) sequence; 0 and empty sequences stop the tone, -1 is
    /// reported and changes nothing. True only if a sequence thread was started.
    bool PlaySeverityTone(int severity);
    /// Stops a playing sequence; the result of CBeepThread::Stop.
    bool StopTone();

    /// The severity a host status byte stands for: 1 ok, 2 warning, 3 error, else unknown.
    static int SeverityOfStatusByte(uint8_t statusByte);

private:
    /// A tone sequence, owned; empty when `bytes` is null (then it is never played).
    struct Sequence {
        std::unique_ptr<uint8_t[]> bytes;
        uint64_t length = 0;
    };

    void QueryBeepConfiguration() noexcept;
    void ApplyConfiguration(CSipMessage& message);
    void SetBeepAlert(CSipMessage& message);
    void SetSequence(CSipMessage& message, Sequence& sequence, const char16_t* which);
    static bool CopyDefault(Sequence& sequence, const uint8_t* bytes, size_t length);

    std::list<std::unique_ptr<CSipMessage>> m_pendingAlerts; ///< oldest first
    /// Count of m_pendingAlerts, readable without m_lock (the lock is held while the host is
    /// notified, so a reader must not wait for it).
    std::atomic<uint64_t> m_pendingCount{0};
    /// Guards m_pendingAlerts; recursive, because the host may call back while notified.
    platform::CriticalSection m_lock;
    CBeepThread m_thread;
    /// Serialises the tone thread's start and stop and the sequences between host threads.
    std::mutex m_toneLock;
    Sequence m_warningSequence;
    Sequence m_errorSequence;
    std::atomic<uint32_t> m_beepAlert{0};
    std::atomic<uint32_t> m_mailAlert{0};
    std::atomic<uint32_t> m_adminAlert{0};
};
