// Read access to the system registry under HKEY_LOCAL_MACHINE, as the trace configuration needs it.
//
// On Windows this is the registry itself. On Linux the registry is a file in the format the
// Windows registry editor exports and imports ("Windows Registry Editor Version 5.00" or
// "REGEDIT4"), named by the environment variable VANTRELL_REGISTRY, else
// /etc/vantrell/registry.reg. The file is read anew at every OpenLocalMachineKey, so a change is
// seen by the next read; a missing file is an empty registry, a path that names no regular file
// (a pipe, a device, a folder) or a file above kMaxRegistryFileBytes is refused with
// kRegistryFileUnusable without waiting, and a line that cannot be understood is skipped. Key and
// value names compare without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

/// Value types, numbered as the registry numbers them.
enum class RegistryType : uint32_t {
    None = 0,
    String = 1,       ///< zero-terminated UTF-16 text
    ExpandString = 2, ///< zero-terminated UTF-16 text with %NAME% references
    Binary = 3,       ///< bytes
    Dword = 4,        ///< 32-bit little-endian number
    MultiString = 7,  ///< zero-terminated texts, ended by an empty one
    Qword = 11,       ///< 64-bit little-endian number
};

/// Which registry view to open; Windows has a 64-bit and a 32-bit one, Linux only one.
enum class RegistryView { Default, Force64 };

/// Result codes, as Windows numbers them.
inline constexpr uint32_t kRegistrySuccess = 0;
inline constexpr uint32_t kRegistryNotFound = 2;     ///< no such key or value
inline constexpr uint32_t kRegistryAccessDenied = 5; ///< the key may not be read
inline constexpr uint32_t kRegistryMoreData = 234;   ///< the buffer is too small for the value
/// The registry file is no regular file, or larger than kMaxRegistryFileBytes: no key is found
/// in it (Linux, and a test's registry file).
inline constexpr uint32_t kRegistryFileUnusable = 1016;
/// The largest registry file read; trace settings take a few hundred bytes.
inline constexpr size_t kMaxRegistryFileBytes = 1024 * 1024;

struct RegistryKeyData;
struct RegistryKeyCloser {
    void operator()(RegistryKeyData* key) const;
};

/// An open key; closes itself (reset() closes it at once).
using RegistryKey = std::unique_ptr<RegistryKeyData, RegistryKeyCloser>;

/// Opens HKEY_LOCAL_MACHINE\subKey for reading. Returns kRegistrySuccess and the key in *key, or
/// an error code (kRegistryNotFound, kRegistryAccessDenied, ...) and an empty *key. A key exists
/// when it or one of its subkeys is named in the registry.
uint32_t OpenLocalMachineKey(const char16_t* subKey, RegistryView view, RegistryKey* key);

/// Reads the value `name` of an open key (an empty name or nullptr is the key's default value).
/// On success *type gets the type and data (when not nullptr) up to *size bytes; *size always
/// gets the value's size in bytes. Texts include their terminating zero. Returns
/// kRegistrySuccess, kRegistryNotFound, or kRegistryMoreData when data is too small (then data
/// holds nothing useful).
uint32_t QueryValue(const RegistryKey& key, const char16_t* name, RegistryType* type, void* data,
                    uint32_t* size);

/// Makes OpenLocalMachineKey read the registry file at `path` (UTF-8) in place of the registry on
/// every system (on Linux, in place of the file the environment names); an empty path restores
/// the registry. Returns the previous override. For tests: other processes do not see it.
std::string SetRegistryFileForTesting(std::string path);

} // namespace platform
