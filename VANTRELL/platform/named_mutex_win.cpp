// Named mutexes on Windows: mutex objects of the session's namespace.
//
// The system refuses a backslash in a name and limits its length, so the name is escaped (every
// '%' and '\' as %XX) and a long one cut and completed by a hash of the whole name.
#include "platform/named_mutex.h"

#include "platform/text.h"
#include "win32.h"

namespace platform {

namespace {

constexpr size_t kMaxSystemName = MAX_PATH - 1;
// A cut name is 242 characters of the escaped name, '~' and these 16 digits: 259 in all, which is
// kMaxSystemName.
constexpr size_t kHashDigits = 16;

// Takes each character as two bytes, low byte first, so processes that share a long name compute
// the same hash. The product wraps modulo 2^64.
uint64_t Fnv1a64(std::u16string_view text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char16_t c : text) {
        hash = (hash ^ (c & 0xFF)) * 0x100000001b3ull;
        hash = (hash ^ (c >> 8)) * 0x100000001b3ull;
    }
    return hash;
}

// Writes the lowest `digits` hex digits, highest first: 0x5C with 2 digits is shifted by 4, then
// by 0, and gives "5C". More than 16 digits would shift beyond the value's 64 bits.
void AppendHex(std::u16string& out, uint64_t value, int digits) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kDigits[(value >> shift) & 0xF]);
    }
}

std::u16string SystemName(std::u16string_view name) {
    std::u16string escaped;
    for (char16_t c : name) {
        // Escaping '%' too keeps names apart: "a\b" becomes "a%5Cb", while a literal "a%5Cb"
        // becomes "a%255Cb".
        if (c == u'%' || c == u'\\') {
            escaped.push_back(u'%');
            AppendHex(escaped, c, 2);
        } else {
            escaped.push_back(c);
        }
    }
    if (escaped.size() <= kMaxSystemName) {
        return escaped;
    }
    escaped.resize(kMaxSystemName - kHashDigits - 1);
    escaped.push_back(u'~');
    // The hash covers the unescaped whole name, so long names that differ only behind the cut
    // still get different endings, barring a hash collision.
    AppendHex(escaped, Fnv1a64(name), kHashDigits);
    return escaped;
}

HANDLE Native(NamedMutexHandle mutex) {
    return reinterpret_cast<HANDLE>(mutex);
}

} // namespace

std::string SystemMutexName(std::u16string_view name) {
    return Utf16ToUtf8(SystemName(name));
}

// The mutex is created unowned, so even its creator must wait for it. If the name exists already,
// the system opens that mutex.
NamedMutexHandle CreateNamedMutex(std::u16string_view name) {
    const std::u16string systemName = SystemName(name);
    return reinterpret_cast<NamedMutexHandle>(
        ::CreateMutexW(nullptr, FALSE, win32::Wide(systemName.c_str())));
}

MutexWait WaitForNamedMutex(NamedMutexHandle mutex, uint32_t timeoutMs) {
    if (mutex == nullptr) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return MutexWait::Failed;
    }
    switch (::WaitForSingleObject(Native(mutex), timeoutMs)) {
    case WAIT_OBJECT_0:
        return MutexWait::Acquired;
    case WAIT_ABANDONED:
        // The previous owner's thread ended without releasing. The caller owns the mutex now and
        // must release it as after Acquired, but the data it guards may be half changed.
        return MutexWait::Abandoned;
    case WAIT_TIMEOUT:
        return MutexWait::TimedOut;
    default:
        return MutexWait::Failed;
    }
}

bool ReleaseNamedMutex(NamedMutexHandle mutex) {
    if (mutex == nullptr) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The system refuses this unless the calling thread owns the mutex; one release undoes one
    // successful wait.
    return ::ReleaseMutex(Native(mutex)) != FALSE;
}

void CloseNamedMutex(NamedMutexHandle mutex) {
    if (mutex != nullptr) {
        ::CloseHandle(Native(mutex));
    }
}

} // namespace platform
