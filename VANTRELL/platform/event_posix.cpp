// Events on POSIX systems: a flag under the waitable object's mutex and condition variable.
#include "platform/event.h"

#include "handle_table_posix.h"
#include "platform/last_error.h"

#include <new>

namespace platform {

namespace {

// The flag is the whole state, so signals are not counted: two Set calls with no wait between them
// leave the same state as one.
class EventObject final : public detail::Waitable {
public:
    EventObject(EventReset reset, bool signalled) : m_reset(reset), m_signalled(signalled) {}

    void Set() {
        Guard guard(*this);
        m_signalled = true;
        // Wakes the waiters while the guard is still held, after the flag is set, so a woken
        // thread finds the new state.
        WakeAllLocked();
    }

    void Reset() {
        Guard guard(*this);
        m_signalled = false;
    }

private:
    bool SignalledLocked() const override { return m_signalled; }
    // Clears the flag for an automatic event, which makes one signal serve one wait; a manual
    // event keeps it until Reset.
    void ConsumeLocked() override {
        if (m_reset == EventReset::Automatic) {
            m_signalled = false;
        }
    }

    EventReset m_reset;
    bool m_signalled;
};

} // namespace

Handle CreateEvent(EventReset reset, bool initiallySignalled) {
    try {
        return detail::AddHandle(std::make_shared<EventObject>(reset, initiallySignalled));
    } catch (const std::bad_alloc&) {
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
}

// Sets no last error of its own, so error 6 for a bad handle has to come from FindHandleAs;
// ResetEvent relies on the same.
bool SetEvent(Handle event) {
    auto object = detail::FindHandleAs<EventObject>(event);
    if (object) {
        object->Set();
    }
    return object != nullptr;
}

bool ResetEvent(Handle event) {
    auto object = detail::FindHandleAs<EventObject>(event);
    if (object) {
        object->Reset();
    }
    return object != nullptr;
}

} // namespace platform
