// Loading a shared library by path and finding its exported functions, as a host does.
#pragma once

#include <string>

namespace platform {

/// A loaded shared library; unloads it when destroyed.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Unload(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    /// Loads the library at `path` (UTF-8). On failure returns false, sets the last error and
    /// keeps the system's explanation for ErrorText().
    bool Load(const std::string& path);
    /// Unloads the library: its load hooks run, its functions become invalid.
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }

    /// The address of the exported function `name`, or nullptr.
    void* FindFunction(const char* name) const;
    /// The system's explanation of the last failed Load (empty if none).
    const std::string& ErrorText() const { return m_errorText; }

    template <typename Function> Function Find(const char* name) const {
        return reinterpret_cast<Function>(FindFunction(name));
    }

private:
    void* m_handle = nullptr;
    std::string m_errorText;
};

/// The file name of the shared library `name` on this system: "libNAME.so" on Linux, "NAME.dll"
/// on Windows.
std::string SharedLibraryFileName(const std::string& name);

} // namespace platform
