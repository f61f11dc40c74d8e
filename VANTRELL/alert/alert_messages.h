// The opcodes the alert module handles and sends, and the statuses of usable host answers.
#pragma once

#include <cstdint>

namespace alert {

inline constexpr uint32_t kOpAlert = 0x2322;         ///< an alert from the host
inline constexpr uint32_t kOpSystemStatus = 0x230F;  ///< query of the system status
inline constexpr uint32_t kOpConfigQuery = 0xE001;   ///< query of the configuration
inline constexpr uint32_t kOpConfigChange = 0xE002;  ///< a configuration change
inline constexpr uint32_t kOpAlertsPending = 0x2240; ///< are alerts pending / alert added
inline constexpr uint32_t kOpAcknowledge = 0x2241;   ///< acknowledge all / acknowledged

/// Extensions (OE) of the configuration messages.
inline constexpr uint32_t kConfigBeep = 0x0400;
inline constexpr uint32_t kConfigWarningSequence = 0x0401;
inline constexpr uint32_t kConfigErrorSequence = 0x0402;
inline constexpr uint32_t kConfigMail = 0x0410;
inline constexpr uint32_t kConfigAdmin = 0x0420;

/// Request statuses.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusNotServed = 1;
inline constexpr int kStatusException = 13;
inline constexpr int kStatusWrongCabinet = 20;

/// The only length a sequence pushed by the host may have.
inline constexpr uint32_t kPushedSequenceLength = 8;

/// Whether a host answer with this status carries usable data.
constexpr bool IsAcceptedStatus(int status) {
    return status == 0 || status == 12 || status == 21 || status == 255;
}

} // namespace alert
