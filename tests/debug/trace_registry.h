// Registry files for trace configuration tests, written to a scratch folder and read in place of
// the registry for the test's lifetime.
#pragma once

#include "support/registry_file.h"
#include "support/scratch.h"

#include <cstdio>
#include <string>
#include <string_view>

/// The text of a REG_EXPAND_SZ value in a registry file: hex(2): and the UTF-16LE bytes.
inline std::string ExpandableValue(std::u16string_view text) {
    std::string value = "hex(2):";
    char byte[8];
    for (char16_t c : std::u16string(text) + u'\0') {
        std::snprintf(byte, sizeof byte, "%02x,%02x,", c & 0xFF, c >> 8);
        value += byte;
    }
    value.pop_back();
    return value;
}

/// A path as the quoted text of a registry file value: every backslash and quote escaped.
inline std::string QuotedValue(const std::filesystem::path& path) {
    std::string value = "\"";
    for (char c : path.string()) {
        if (c == '\\' || c == '"') {
            value += '\\';
        }
        value += c;
    }
    return value + "\"";
}

/// A registry file with the keys of the trace configuration, in a folder of its own.
class TraceRegistry {
public:
    /// Writes the file: debugValues under SOFTWARE\Debug and appValues under its VANTRELL
    /// subkey, each a sequence of value lines; without appValues there is no VANTRELL key.
    void Write(std::string_view appValues, std::string_view debugValues = "",
               bool withAppKey = true) {
        std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug]\r\n";
        text += debugValues;
        if (withAppKey) {
            text += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug\\VANTRELL]\r\n";
            text += appValues;
        }
        WriteBytes(m_file, text);
    }

    /// The scratch folder, for trace files.
    const ScratchFolder& Folder() const { return m_folder; }
    /// The registry file, for programs the test starts.
    const std::filesystem::path& File() const { return m_file; }

private:
    ScratchFolder m_folder;
    std::filesystem::path m_file = m_folder / "registry.reg";
    ScopedRegistryFile m_registry{m_file};
};
