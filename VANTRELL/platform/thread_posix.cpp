// Threads on POSIX systems: detached pthreads behind a start gate; termination by cancellation.
#include "platform/thread.h"

#include "handle_table_posix.h"
#include "platform/last_error.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

namespace {

class ThreadObject final : public detail::Waitable {
public:
    ThreadObject(ThreadProc proc, void* parameter, uint32_t suspendCount)
        : m_proc(proc), m_parameter(parameter), m_suspendCount(suspendCount) {}

    /// Creates the pthread and waits until it has published its identifier.
    bool Launch(const std::shared_ptr<ThreadObject>& self, uint32_t& threadId) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        auto* handOver = new std::shared_ptr<ThreadObject>(self);
        Guard guard(*this);
        int error = pthread_create(&m_thread, &attributes, &ThreadObject::Main, handOver);
        pthread_attr_destroy(&attributes);
        if (error != 0) {
            delete handOver;
            SetLastError(ErrorFromErrno(error));
            return false;
        }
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
        Guard guard(*this);
        // Once m_ended is set the pthread may be gone; before, it is certainly alive.
        if (!m_ended && !m_terminating) {
            m_terminating = true;
            m_exitCode = exitCode;
            pthread_cancel(m_thread);
        }
    }

    void OnClose() override {
        Guard guard(*this);
        if (m_suspendCount > 0) {
            m_abandoned = true;
            WakeAllLocked();
        }
    }

private:
    // Marks the thread ended however its procedure is left: by returning, or by the
    // unwinding of a cancellation.
    class EndMarker {
    public:
        explicit EndMarker(ThreadObject& thread) : m_thread(thread) {}
        ~EndMarker() { m_thread.End(m_returned); }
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
        while (m_suspendCount > 0 && !m_abandoned) {
            WaitLocked();
        }
        return !m_abandoned;
    }

    void End(std::optional<uint32_t> returned) {
        Guard guard(*this);
        if (returned && !m_terminating) {
            m_exitCode = *returned;
        }
        m_ended = true;
        WakeAllLocked();
    }

    bool SignalledLocked() const override { return m_ended; }

    ThreadProc m_proc;
    void* m_parameter;
    uint32_t m_suspendCount;
    pthread_t m_thread{};
    uint32_t m_threadId = 0;
    bool m_idKnown = false;
    bool m_abandoned = false;
    bool m_terminating = false;
    bool m_ended = false;
    uint32_t m_exitCode = kStillActive;
};

} // namespace

Handle CreateThread(ThreadProc proc, void* parameter, ThreadStart start, uint32_t* threadId) {
    if (!proc) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    try {
        auto thread = std::make_shared<ThreadObject>(proc, parameter,
                                                     start == ThreadStart::Suspended ? 1 : 0);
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
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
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
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace platform
