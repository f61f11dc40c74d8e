// Shared libraries through dlopen and dlsym.
#include "platform/tooling/dynamic_library.h"

#include "platform/last_error.h"

#include <dlfcn.h>

namespace platform {
bool DynamicLibrary::Load(const std::string& path) {
    Unload();
    m_errorText.clear();
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* reason = dlerror();
        m_errorText = reason != nullptr ? reason : "cannot load library";
        SetLastError(kErrorModuleNotFound);
        return false;
    }
    return true;
}

void DynamicLibrary::Unload() {
    if (m_handle != nullptr) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

void* DynamicLibrary::FindFunction(const char* name) const {
    if (m_handle == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    void* address = dlsym(m_handle, name);
    if (address == nullptr)
        SetLastError(kErrorProcNotFound);
    return address;
}

std::string SharedLibraryFileName(const std::string& name) {
    return "lib" + name + ".so";
}

} // namespace platform
