// Event-log sources on Linux: syslog identities.
//
// syslog has one identity per process and openlog() keeps the pointer it is given, so every
// registered source owns its UTF-8 name, and the identity always belongs to the newest source
// still registered; the log is closed when the last one goes.
#include "platform/event_log.h"

#include "platform/abi.h"
#include "platform/last_error.h"
#include "platform/text.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <syslog.h>
#include <vector>

namespace platform {

struct EventLogSource {
    std::string identity;
};

namespace {

// Built before and destroyed after the library's other globals, so that the unload hook can
// still deregister a module's source.
std::mutex g_sourcesLock;
VANTRELL_INIT_FIRST std::vector<std::unique_ptr<EventLogSource>> g_sources; // oldest first

void OpenLogAs(const EventLogSource& source) {
    openlog(source.identity.c_str(), LOG_PID, LOG_DAEMON);
}

} // namespace

EventLogSourceHandle RegisterEventLogSource(const char16_t* name) {
    if (name == nullptr || *name == u'\0') {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    try {
        auto source = std::make_unique<EventLogSource>();
        source->identity = Utf16ToUtf8(name);
        std::lock_guard lock(g_sourcesLock);
        g_sources.push_back(std::move(source));
        OpenLogAs(*g_sources.back());
        return g_sources.back().get();
    } catch (const std::bad_alloc&) {
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
}

bool DeregisterEventLogSource(EventLogSourceHandle source) {
    std::lock_guard lock(g_sourcesLock);
    auto found = std::find_if(g_sources.begin(), g_sources.end(),
                              [source](const auto& open) { return open.get() == source; });
    if (source == nullptr || found == g_sources.end()) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    // Move the identity away from the source before its name is freed.
    if (g_sources.size() == 1)
        closelog();
    else if (found == g_sources.end() - 1)
        OpenLogAs(**(found - 1));
    g_sources.erase(found);
    return true;
}

} // namespace platform
