// Handles on POSIX systems: a table from handle values to shared objects, and waits.
#include "platform/abi.h"
#include "platform/handle.h"

#include "handle_table_posix.h"
#include "platform/last_error.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <new>
#include <unordered_map>

namespace platform::detail {

namespace {

// Values step by 4 like Windows handles and are never reused, so a stale handle cannot
// name a newer object.
constexpr uintptr_t kHandleStep = 4;

class HandleTable {
public:
    Handle Add(std::shared_ptr<HandleObject> object) {
        std::lock_guard lock(m_mutex);
        m_last += kHandleStep;
        auto handle = reinterpret_cast<Handle>(m_last);
        m_objects.emplace(handle, std::move(object));
        return handle;
    }

    std::shared_ptr<HandleObject> Find(Handle handle) {
        std::lock_guard lock(m_mutex);
        auto found = m_objects.find(handle);
        return found == m_objects.end() ? nullptr : found->second;
    }

    std::shared_ptr<HandleObject> Remove(Handle handle) {
        std::lock_guard lock(m_mutex);
        auto found = m_objects.find(handle);
        if (found == m_objects.end()) {
            return nullptr;
        }
        auto object = std::move(found->second);
        m_objects.erase(found);
        return object;
    }

private:
    std::mutex m_mutex;
    uintptr_t m_last = 0;
    std::unordered_map<Handle, std::shared_ptr<HandleObject>> m_objects;
};

// Built before and destroyed after the library's other globals (with the trace facility's
// priority), so handles can be closed until the library's unload hook has run. Owned, so that
// a host that loads and unloads the library does not lose the table each time.
VANTRELL_INIT_FIRST HandleTable g_handleTable;

HandleTable& Table() {
    return g_handleTable;
}

timespec DeadlineAfter(uint32_t timeoutMs) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

Waitable::Waitable() {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attributes);
    pthread_condattr_destroy(&attributes);
}

Waitable::~Waitable() {
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

Waitable::Guard::Guard(Waitable& object) : m_object(object) {
    pthread_mutex_lock(&m_object.m_mutex);
}

Waitable::Guard::~Guard() {
    pthread_mutex_unlock(&m_object.m_mutex);
}

uint32_t Waitable::Wait(uint32_t timeoutMs) {
    timespec deadline = DeadlineAfter(timeoutMs == kInfinite ? 0 : timeoutMs);
    uint32_t result = kWaitTimeout;
    {
        BlockedScope blocked(*this);
        Guard guard(*this);
        for (;;) {
            if (SignalledLocked()) {
                ConsumeLocked();
                result = kWaitObject0;
                break;
            }
            if (timeoutMs == 0 || TerminationRequested()) {
                break;
            }
            if (timeoutMs == kInfinite) {
                pthread_cond_wait(&m_cond, &m_mutex);
            } else if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == ETIMEDOUT &&
                       !SignalledLocked()) {
                break;
            }
        }
    }
    EndIfTerminated();
    return result;
}

void Waitable::WakeAll() {
    Guard guard(*this);
    WakeAllLocked();
}

Handle AddHandle(std::shared_ptr<HandleObject> object) {
    try {
        return Table().Add(std::move(object));
    } catch (const std::bad_alloc&) {
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
}

std::shared_ptr<HandleObject> FindHandle(Handle handle) {
    return handle ? Table().Find(handle) : nullptr;
}

void SetInvalidHandleError() {
    SetLastError(kErrorInvalidHandle);
}

} // namespace platform::detail

namespace platform {

uint32_t WaitForSingleObject(Handle handle, uint32_t timeoutMs) {
    auto object = detail::FindHandleAs<detail::Waitable>(handle);
    if (!object) {
        return kWaitFailed;
    }
    return object->Wait(timeoutMs);
}

bool CloseHandle(Handle handle) {
    auto object = handle ? detail::Table().Remove(handle) : nullptr;
    if (!object) {
        detail::SetInvalidHandleError();
        return false;
    }
    object->OnClose();
    return true;
}

} // namespace platform
