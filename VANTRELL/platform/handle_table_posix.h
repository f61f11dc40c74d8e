// Inside the POSIX platform layer: the table behind Handle values and the waitable objects.
#pragma once

#include "platform/handle.h"

#include <cstdint>
#include <memory>
#include <pthread.h>

namespace platform::detail {

/// Anything a handle can name.
class HandleObject {
public:
    virtual ~HandleObject() = default;
    /// Called when the object's handle is closed; users inside a call may still hold it.
    virtual void OnClose() {}
};

/// An object that threads can wait on: a signalled state guarded by a mutex and a
/// condition variable on the monotonic clock.
class Waitable : public HandleObject {
public:
    Waitable();
    ~Waitable() override;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

    /// kWaitObject0 or kWaitTimeout. A thread terminated meanwhile ends in here.
    uint32_t Wait(uint32_t timeoutMs);
    /// Wakes every waiter to re-test its state.
    void WakeAll();

protected:
    /// Called with the mutex held.
    virtual bool SignalledLocked() const = 0;
    /// Called with the mutex held when a wait is satisfied (an auto-reset event resets here).
    virtual void ConsumeLocked() {}

    /// Holds the object's mutex for its scope.
    class Guard {
    public:
        explicit Guard(Waitable& object);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Waitable& m_object;
    };

    /// Wakes every waiter to re-test the state; call under a Guard.
    void WakeAllLocked() { pthread_cond_broadcast(&m_cond); }
    /// Blocks until woken (no time-out); call under a Guard.
    void WaitLocked() { pthread_cond_wait(&m_cond, &m_mutex); }

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
};

// Termination of a thread made by CreateThread takes effect at its next blocking call of the
// platform layer (a wait, a sleep, a device request): there the thread is woken and unwinds
// its stack, so it never ends inside the C library or while another layer holds a lock.

/// Marks the calling thread as blocked on `waitable` for its scope, so that TerminateThread
/// can wake it.
class BlockedScope {
public:
    explicit BlockedScope(Waitable& waitable);
    ~BlockedScope();
    BlockedScope(const BlockedScope&) = delete;
    BlockedScope& operator=(const BlockedScope&) = delete;
};

/// True if the calling thread has been terminated.
bool TerminationRequested();

/// Ends the calling thread, unwinding its stack, if it has been terminated.
void EndIfTerminated();

/// Enters an object in the table; null with last error 8 if that fails.
Handle AddHandle(std::shared_ptr<HandleObject> object);

/// The object behind an open handle, or null.
std::shared_ptr<HandleObject> FindHandle(Handle handle);

/// Sets last error 6 (invalid handle).
void SetInvalidHandleError();

/// The object behind a handle if it is of type T, else null with last error 6.
template <class T> std::shared_ptr<T> FindHandleAs(Handle handle) {
    auto object = std::dynamic_pointer_cast<T>(FindHandle(handle));
    if (!object) {
        SetInvalidHandleError();
    }
    return object;
}

} // namespace platform::detail
