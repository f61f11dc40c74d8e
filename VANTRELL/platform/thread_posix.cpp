// Threads on POSIX systems: detached pthreads behind a start gate. Termination wakes the
// thread in its blocking platform call, where it ends by unwinding its stack.
#include "platform/thread.h"

#include "handle_table_posix.h"
#include "platform/event.h"
#include "platform/last_error.h"

#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

namespace {

class ThreadObject;

// The thread object of the calling thread, if CreateThread made it; alive while it runs.
thread_local ThreadObject* t_current = nullptr;

class ThreadObject final : public detail::Waitable {
public:
    ThreadObject(ThreadProc proc, void* parameter, uint32_t suspendCount, Handle leftLibrary)
        : m_proc(proc), m_parameter(parameter), m_suspendCount(suspendCount),
          m_leftLibrary(leftLibrary) {}

    /// A thread not joined when its handle was closed (still running then, or dropping its own
    /// last reference) is detached.
    ~ThreadObject() override {
        if (m_launched && !m_joined) {
            pthread_detach(m_thread);
        }
        if (Handle event = m_leftLibrary.exchange(nullptr)) {
            CloseHandle(event); // a thread that could not be launched
        }
    }

    /// Creates the pthread and waits until it has published its identifier.
    bool Launch(const std::shared_ptr<ThreadObject>& self, uint32_t& threadId) {
        auto* handOver = new std::shared_ptr<ThreadObject>(self);
        Guard guard(*this);
        int error = pthread_create(&m_thread, nullptr, &ThreadObject::Main, handOver);
        if (error != 0) {
            delete handOver;
            SetLastError(ErrorFromErrno(error));
            return false;
        }
        m_launched = true;
        while (!m_idKnown) {
            WaitLocked();
        }
        threadId = m_threadId;
        return true;
    }

    uint32_t Resume() {
        Guard guard(*this);
        uint32_t previous = m_suspendCount;
        if (m_suspendCount > 0 && --m_suspendCount == 0) {
            WakeAllLocked();
        }
        return previous;
    }

    uint32_t ExitCode() {
        Guard guard(*this);
        return m_ended ? m_exitCode : kStillActive;
    }

    void Terminate(uint32_t exitCode) {
        {
            Guard guard(*this);
            if (m_ended || m_terminateRequested) {
                return;
            }
            m_exitCode = exitCode;
            m_terminateRequested = true;
            WakeAllLocked(); // a thread held at its start gate
        }
        std::lock_guard lock(m_blockedMutex);
        if (m_blockedOn) {
            m_blockedOn->WakeAll();
        }
    }

    /// A thread that has ended is joined when its handle is closed: waiters are woken just
    /// before it leaves its procedure's frame, and the join makes sure it has left the
    /// library's code for good before the owner goes on (a host may unload the library next).
    void OnClose() override {
        bool join = false;
        {
            Guard guard(*this);
            if (m_suspendCount > 0) {
                m_abandoned = true;
                WakeAllLocked();
            }
            join = m_launched && m_ended && !m_joined && !pthread_equal(m_thread, pthread_self());
            m_joined = m_joined || join;
        }
        if (join) {
            pthread_join(m_thread, nullptr);
        }
    }

    void SetBlockedOn(detail::Waitable* waitable) {
        std::lock_guard lock(m_blockedMutex);
        m_blockedOn = waitable;
    }

    bool TerminationRequested() const { return m_terminateRequested; }

private:
    // Marks the thread ended however its procedure is left: by returning, or by the
    // unwinding of a termination.
    class EndMarker {
    public:
        explicit EndMarker(ThreadObject& thread) : m_thread(thread) {}
        ~EndMarker() {
            m_thread.End(m_returned);
            m_thread.SignalLeftLibrary();
        }
        EndMarker(const EndMarker&) = delete;
        EndMarker& operator=(const EndMarker&) = delete;
        void Returned(uint32_t exitCode) { m_returned = exitCode; }

    private:
        ThreadObject& m_thread;
        std::optional<uint32_t> m_returned;
    };

    static void* Main(void* handOver) {
        auto* pointer = static_cast<std::shared_ptr<ThreadObject>*>(handOver);
        std::shared_ptr<ThreadObject> self = std::move(*pointer);
        delete pointer;
        t_current = self.get();
        EndMarker marker(*self);
        if (self->PassStartGate()) {
            marker.Returned(self->m_proc(self->m_parameter));
        }
        return nullptr;
    }

    bool PassStartGate() {
        Guard guard(*this);
        m_threadId = static_cast<uint32_t>(gettid());
        m_idKnown = true;
        WakeAllLocked();
        while (m_suspendCount > 0 && !m_abandoned && !m_terminateRequested) {
            WaitLocked();
        }
        return !m_abandoned && !m_terminateRequested;
    }

    void End(std::optional<uint32_t> returned) {
        Guard guard(*this);
        if (returned && !m_terminateRequested) {
            m_exitCode = *returned;
        }
        m_ended = true;
        WakeAllLocked();
    }

    // The thread is joined when its handle is closed after its end, so here the event is only
    // told, for callers that wait for it on every system alike.
    void SignalLeftLibrary() {
        if (Handle event = m_leftLibrary.exchange(nullptr)) {
            SetEvent(event);
            CloseHandle(event);
        }
    }

    bool SignalledLocked() const override { return m_ended; }

    ThreadProc m_proc;
    void* m_parameter;
    pthread_t m_thread{};
    bool m_launched = false;
    bool m_joined = false;
    uint32_t m_suspendCount;
    std::atomic<Handle> m_leftLibrary; ///< the thread's own handle of the event, or null
    uint32_t m_threadId = 0;
    bool m_idKnown = false;
    bool m_abandoned = false;
    bool m_ended = false;
    uint32_t m_exitCode = kStillActive;
    std::atomic<bool> m_terminateRequested{false};
    // What the thread waits on, so that Terminate can wake it. A mutex of its own, so that
    // this never takes two waitable objects' mutexes in an order that could deadlock.
    std::mutex m_blockedMutex;
    detail::Waitable* m_blockedOn = nullptr;
};

// A wait that only its time-out or a termination ends.
class SleepTimer final : public detail::Waitable {
    bool SignalledLocked() const override { return false; }
};

} // namespace

namespace detail {

BlockedScope::BlockedScope(Waitable& waitable) {
    if (t_current) {
        t_current->SetBlockedOn(&waitable);
    }
}

BlockedScope::~BlockedScope() {
    if (t_current) {
        t_current->SetBlockedOn(nullptr);
    }
}

bool TerminationRequested() {
    return t_current && t_current->TerminationRequested();
}

void EndIfTerminated() {
    if (TerminationRequested()) {
        pthread_exit(nullptr); // unwinds the stack, running its destructors
    }
}

} // namespace detail

Handle CreateThread(ThreadProc proc, void* parameter, ThreadStart start, uint32_t* threadId,
                    Handle leftLibrary) {
    if (!proc) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    Handle ownLeft = nullptr;
    if (leftLibrary != nullptr) {
        auto event = detail::FindHandle(leftLibrary);
        if (!event) {
            detail::SetInvalidHandleError();
            return nullptr;
        }
        if ((ownLeft = detail::AddHandle(std::move(event))) == nullptr) {
            return nullptr;
        }
    }
    try {
        auto thread = std::make_shared<ThreadObject>(
            proc, parameter, start == ThreadStart::Suspended ? 1 : 0, ownLeft);
        ownLeft = nullptr; // the thread's now
        uint32_t id = 0;
        if (!thread->Launch(thread, id)) {
            return nullptr;
        }
        Handle handle = detail::AddHandle(thread);
        if (!handle) {
            thread->OnClose();
            return nullptr;
        }
        if (threadId) {
            *threadId = id;
        }
        return handle;
    } catch (const std::bad_alloc&) {
        if (ownLeft != nullptr) {
            CloseHandle(ownLeft);
        }
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
}

uint32_t WaitForThreadToLeave(Handle thread, Handle, uint32_t timeoutMs) {
    // Nothing here keeps a thread from ending while a library unloads; its end is the sign.
    return WaitForSingleObject(thread, timeoutMs);
}

uint32_t ResumeThread(Handle thread) {
    auto object = detail::FindHandleAs<ThreadObject>(thread);
    return object ? object->Resume() : kResumeFailed;
}

bool SetThreadPriority(Handle thread, ThreadPriority priority) {
    auto object = detail::FindHandleAs<ThreadObject>(thread);
    // Normal is the scheduling class every new thread has here; nothing to change.
    return object != nullptr && priority == ThreadPriority::Normal;
}

bool GetExitCodeThread(Handle thread, uint32_t& exitCode) {
    auto object = detail::FindHandleAs<ThreadObject>(thread);
    if (object) {
        exitCode = object->ExitCode();
    }
    return object != nullptr;
}

bool TerminateThread(Handle thread, uint32_t exitCode) {
    auto object = detail::FindHandleAs<ThreadObject>(thread);
    if (object) {
        object->Terminate(exitCode);
    }
    return object != nullptr;
}

void Sleep(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    SleepTimer timer;
    timer.Wait(ms);
}

} // namespace platform
