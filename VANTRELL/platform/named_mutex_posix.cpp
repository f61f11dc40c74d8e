// Named mutexes on Linux: a robust, process-shared pthread mutex in POSIX shared memory.
//
// Every open handle holds a shared lock on the segment's "in use" byte; the last one to close it
// (the one that then gets that byte exclusively) removes the segment, and a process that ends
// drops its locks by itself. Opening and closing happen under an exclusive lock on a second,
// "change" byte, so nobody sees a half-made mutex, and an opener that finds the segment already
// removed starts over. The locks belong to the open file (OFD locks), so several handles in one
// process count as several users.
#include "platform/named_mutex.h"

#include "platform/last_error.h"
#include "platform/text.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

namespace platform {

namespace {

constexpr uint32_t kErrorNotOwner = 288;

/// What the shared-memory segment holds.
struct SharedState {
    pthread_mutex_t mutex;
    uint32_t ready; ///< kReady once the mutex is made
};

constexpr uint32_t kReady = 0x564D5458; // "VMTX"

bool IsPortableNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

uint64_t Fnv1a64(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    return hash;
}

void AppendHex(std::string& out, uint64_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kDigits[(value >> shift) & 0xF]);
    }
}

/// Bytes of the segment that serve as locks.
constexpr off_t kInUseByte = 0;
constexpr off_t kChangeByte = 1;

/// Sets a lock (F_RDLCK, F_WRLCK or F_UNLCK) on one byte; wait says whether to wait for it.
bool LockByte(int fd, off_t byte, short type, bool wait) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    int result;
    while ((result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock)) < 0 && errno == EINTR) {
    }
    return result == 0;
}

bool InitialiseMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    int error = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    errno = error;
    return error == 0;
}

/// Maps the segment behind fd, making the mutex when it is not made yet. The caller holds the
/// change lock.
SharedState* MapSegment(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
        return nullptr;
    }
    if (size_t(status.st_size) < sizeof(SharedState) && ftruncate(fd, sizeof(SharedState)) != 0) {
        return nullptr;
    }
    void* memory = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    auto* shared = static_cast<SharedState*>(memory);
    // Whoever opens a segment leaves it made, so one that is not made yet has no users: either
    // it is new, or its maker ended half-way.
    if (shared->ready != kReady) {
        if (!InitialiseMutex(&shared->mutex)) {
            int error = errno;
            munmap(memory, sizeof(SharedState));
            errno = error;
            return nullptr;
        }
        shared->ready = kReady;
    }
    return shared;
}

bool IsRemoved(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && status.st_nlink == 0;
}

} // namespace

struct NamedMutexData {
    std::string systemName;
    pid_t process; ///< the process that opened it; a forked child leaves the locks alone
    int fd;        ///< holds the shared lock that marks this handle as a user
    SharedState* shared;
    std::atomic<int> references{1};           ///< the handle, plus one per wait in progress or hold
    std::atomic<const void*> holder{nullptr}; ///< ThreadToken() of the thread that holds it
    uint32_t depth = 0; ///< waits of the holder not released yet; only the holder touches it
};

namespace {

/// An address that identifies the calling thread while it runs.
const void* ThreadToken() {
    thread_local const char token = 0;
    return &token;
}

/// Takes the mutex within timeoutMs: 0, EOWNERDEAD (taken from a holder that ended), EBUSY or
/// ETIMEDOUT (not taken), or another error. A free mutex is tried first, without a deadline.
int Lock(pthread_mutex_t* native, uint32_t timeoutMs) {
    if (timeoutMs == kWaitInfinite) {
        return pthread_mutex_lock(native);
    }
    int error = pthread_mutex_trylock(native);
    if (error != EBUSY || timeoutMs == 0) {
        return error;
    }
    timespec deadline;
    // pthread_mutex_timedlock rather than the monotonic pthread_mutex_clocklock, which the
    // thread sanitizer does not know; a clock change shifts at most this one wait.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    return pthread_mutex_timedlock(native, &deadline);
}

void DropReference(NamedMutexData* mutex) {
    if (mutex->references.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    munmap(mutex->shared, sizeof(SharedState));
    int fd = mutex->fd;
    if (mutex->process == getpid() && LockByte(fd, kChangeByte, F_WRLCK, true)) {
        LockByte(fd, kInUseByte, F_UNLCK, false);
        if (LockByte(fd, kInUseByte, F_WRLCK, false) && !IsRemoved(fd)) {
            shm_unlink(mutex->systemName.c_str()); // nobody else has it open
        }
    }
    close(fd); // drops this handle's locks
    delete mutex;
}

} // namespace

std::string SystemMutexName(std::u16string_view name) {
    // Shared-memory names are one path component of at most NAME_MAX bytes.
    constexpr size_t kPrefixLength = 16;
    constexpr size_t kMaxEscaped = NAME_MAX - kPrefixLength - 20;
    std::string utf8 = Utf16ToUtf8(name);
    std::string escaped;
    for (unsigned char c : utf8) {
        if (IsPortableNameChar(c)) {
            escaped.push_back(char(c));
        } else {
            escaped.push_back('%');
            AppendHex(escaped, c, 2);
        }
    }
    std::string systemName = "/vantrell-mutex.";
    if (escaped.size() <= kMaxEscaped) {
        return systemName + escaped;
    }
    systemName += escaped.substr(0, kMaxEscaped - 17) + "~";
    AppendHex(systemName, Fnv1a64(utf8), 16);
    return systemName;
}

NamedMutexHandle CreateNamedMutex(std::u16string_view name) {
    std::string systemName = SystemMutexName(name);
    auto fail = [](int fd, SharedState* shared) -> NamedMutexHandle {
        SetLastErrorFromErrno();
        if (shared != nullptr) {
            munmap(shared, sizeof(SharedState));
        }
        close(fd);
        return nullptr;
    };
    for (;;) {
        int fd = shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            SetLastErrorFromErrno();
            return nullptr;
        }
        if (!LockByte(fd, kChangeByte, F_WRLCK, true)) {
            return fail(fd, nullptr);
        }
        if (IsRemoved(fd)) { // the last user removed it after our shm_open
            close(fd);
            continue;
        }
        SharedState* shared = MapSegment(fd);
        if (shared == nullptr || !LockByte(fd, kInUseByte, F_RDLCK, true)) {
            return fail(fd, shared);
        }
        LockByte(fd, kChangeByte, F_UNLCK, false);
        return new NamedMutexData{std::move(systemName), getpid(), fd, shared};
    }
}

MutexWait WaitForNamedMutex(NamedMutexHandle mutex, uint32_t timeoutMs) {
    if (mutex == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return MutexWait::Failed;
    }
    mutex->references.fetch_add(1, std::memory_order_relaxed);
    pthread_mutex_t* native = &mutex->shared->mutex;
    const int error = Lock(native, timeoutMs);
    if (error == 0 || error == EOWNERDEAD) {
        if (error == EOWNERDEAD) {
            pthread_mutex_consistent(native);
        }
        mutex->holder.store(ThreadToken(), std::memory_order_relaxed);
        ++mutex->depth;
    }
    switch (error) {
    case 0:
        return MutexWait::Acquired; // the hold keeps the reference
    case EOWNERDEAD:
        return MutexWait::Abandoned;
    case EBUSY:
    case ETIMEDOUT:
        DropReference(mutex);
        return MutexWait::TimedOut;
    default:
        DropReference(mutex);
        SetLastError(ErrorFromErrno(error));
        return MutexWait::Failed;
    }
}

bool ReleaseNamedMutex(NamedMutexHandle mutex) {
    if (mutex == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if (mutex->holder.load(std::memory_order_relaxed) != ThreadToken()) {
        SetLastError(kErrorNotOwner);
        return false;
    }
    if (--mutex->depth == 0) {
        mutex->holder.store(nullptr, std::memory_order_relaxed);
    }
    pthread_mutex_unlock(&mutex->shared->mutex);
    DropReference(mutex);
    return true;
}

void CloseNamedMutex(NamedMutexHandle mutex) {
    if (mutex != nullptr) {
        DropReference(mutex);
    }
}

} // namespace platform
