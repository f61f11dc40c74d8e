// System facts that version lookups and the load banner need: system folders and the processor.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

/// Processor architecture codes, as Windows numbers them.
inline constexpr uint16_t kProcessorArchitectureIntel = 0; ///< x86, 32 bits
inline constexpr uint16_t kProcessorArchitectureArm = 5;
inline constexpr uint16_t kProcessorArchitectureIa64 = 6;
inline constexpr uint16_t kProcessorArchitectureAmd64 = 9; ///< x86-64
inline constexpr uint16_t kProcessorArchitectureArm64 = 12;
inline constexpr uint16_t kProcessorArchitectureUnknown = 0xFFFF;

/// The system's folder of shared libraries, without a trailing separator: the System32 folder
/// on Windows, "/usr/lib" on Linux. Empty, with the last error set, when the system cannot say.
std::u16string GetSystemDirectory();

/// The folder that holds the 32-bit system libraries on 64-bit Windows (WOW64). nullopt when
/// the system does not offer this query at all, as on Linux; an empty text, with the last
/// error set, when it is offered but fails.
std::optional<std::u16string> GetSystemWow64Directory();

/// The processor architecture of the operating system itself, which a 32-bit process on a
/// 64-bit system does not share: Windows' native system information, on Linux the kernel's
/// machine name. nullopt when the system does not offer the query.
std::optional<uint16_t> GetNativeProcessorArchitecture();

/// The processor architecture the calling process runs as.
uint16_t GetProcessorArchitecture();

/// Answers a test puts in place of the system's; an empty member keeps the system's answer.
struct SystemInfoForTesting {
    std::function<std::u16string()> systemDirectory;
    std::function<std::optional<std::u16string>()> wow64SystemDirectory;
    std::function<std::optional<uint16_t>()> nativeProcessorArchitecture;
    std::function<uint16_t()> processorArchitecture;
};

/// Replaces the answers of the queries above and returns the replacements in force before.
/// Not synchronised: a test sets them while no other thread asks.
SystemInfoForTesting SetSystemInfoForTesting(SystemInfoForTesting answers);

} // namespace platform
