// A critical section: a lock that the thread holding it may take again (recursive).
//
// The alert module re-enters its own lock, so the lock counts how often its owner entered
// it and is free again after as many Leave calls. It also meets the standard Lockable
// requirements, so std::lock_guard and std::unique_lock work with it.
#pragma once

#include <mutex>

namespace platform {

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    /// Blocks until the calling thread holds the lock (at once if it holds it already).
    void Enter() { m_mutex.lock(); }
    /// Gives up one Enter (or successful TryEnter) of the calling thread.
    void Leave() { m_mutex.unlock(); }
    /// Takes the lock if that needs no wait; true if the calling thread now holds it.
    bool TryEnter() { return m_mutex.try_lock(); }

    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex m_mutex;
};

/// Holds a critical section for its scope.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& section) : m_section(section) {
        m_section.Enter();
    }
    ~CriticalSectionGuard() { m_section.Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection& m_section;
};

} // namespace platform
