// A registry file in place of the registry for a test, on every system.
#pragma once

#include "platform/registry.h"

#include <filesystem>
#include <string>

/// Makes the registry read the registry-editor file at `path` for its lifetime (the file need not
/// exist yet: a missing file is an empty registry).
class ScopedRegistryFile {
public:
    explicit ScopedRegistryFile(const std::filesystem::path& path)
        : m_previous(platform::SetRegistryFileForTesting(path.string())) {}
    ~ScopedRegistryFile() { platform::SetRegistryFileForTesting(m_previous); }
    ScopedRegistryFile(const ScopedRegistryFile&) = delete;
    ScopedRegistryFile& operator=(const ScopedRegistryFile&) = delete;

private:
    std::string m_previous;
};
