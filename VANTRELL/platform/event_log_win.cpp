// Event-log sources on Windows: RegisterEventSourceW on the local machine.
//
// Each registration gets a handle of its own here, kept until it is deregistered, so that a
// second deregistration fails cleanly whatever the system does with a closed source handle.
#include "platform/event_log.h"

#include "win32.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

struct EventLogSource {
    HANDLE system;
};

namespace {

std::mutex g_sourcesLock;

// Never destroyed: a module may deregister during the unloading of the process.
std::vector<std::unique_ptr<EventLogSource>>& Sources() {
    static auto* sources = new std::vector<std::unique_ptr<EventLogSource>>;
    return *sources;
}

} // namespace

EventLogSourceHandle RegisterEventLogSource(const char16_t* name) {
    if (name == nullptr || *name == u'\0') {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE system = ::RegisterEventSourceW(nullptr, win32::Wide(name));
    if (system == nullptr) {
        return nullptr;
    }
    try {
        std::lock_guard lock(g_sourcesLock);
        Sources().push_back(std::make_unique<EventLogSource>(EventLogSource{system}));
        return Sources().back().get();
    } catch (const std::bad_alloc&) {
        ::DeregisterEventSource(system);
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

bool DeregisterEventLogSource(EventLogSourceHandle source) {
    std::unique_ptr<EventLogSource> registered;
    {
        std::lock_guard lock(g_sourcesLock);
        auto& sources = Sources();
        auto found = std::find_if(sources.begin(), sources.end(),
                                  [source](const auto& open) { return open.get() == source; });
        if (source == nullptr || found == sources.end()) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        registered = std::move(*found);
        sources.erase(found);
    }
    return ::DeregisterEventSource(registered->system) != FALSE;
}

} // namespace platform
