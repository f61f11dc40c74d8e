// Process facts on Linux: gettid, sched_getcpu, /proc/self and dladdr.
#include "platform/process.h"
#include "platform/system_calls.h"

#include "platform/last_error.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

namespace {

// Reads "Name:   1234 kB" lines of /proc/self/status; each wanted value in bytes.
struct StatusValues {
    uint64_t vmRss = 0;
    uint64_t rssAnon = 0;
    uint64_t vmSwap = 0;
};

bool ReadStatus(StatusValues& values) {
    FILE* file = std::fopen("/proc/self/status", "re");
    if (file == nullptr) {
        SetLastErrorFromErrno();
        return false;
    }
    char line[256];
    int found = 0;
    while (found < 3 && std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kilobytes = 0;
        if (std::sscanf(line, "VmRSS: %llu", &kilobytes) == 1) {
            values.vmRss = kilobytes * 1024;
            ++found;
        } else if (std::sscanf(line, "RssAnon: %llu", &kilobytes) == 1) {
            values.rssAnon = kilobytes * 1024;
            ++found;
        } else if (std::sscanf(line, "VmSwap: %llu", &kilobytes) == 1) {
            values.vmSwap = kilobytes * 1024;
            ++found;
        }
    }
    std::fclose(file);
    return true;
}

} // namespace

bool SystemMemoryInfo(ProcessMemoryCounters& counters) {
    StatusValues values;
    if (!ReadStatus(values)) {
        return false;
    }
    counters.cb = kMemoryCountersExtendedSize;
    counters.privateBytes = values.rssAnon + values.vmSwap;
    counters.pagefileUsage = counters.privateBytes;
    counters.workingSet = values.vmRss;
    return true;
}

bool SystemHandleCount(uint32_t& count) {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) {
        SetLastErrorFromErrno();
        return false;
    }
    uint32_t entries = 0;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') {
            ++entries;
        }
    }
    closedir(directory);
    // The listing itself held one descriptor.
    count = entries > 0 ? entries - 1 : 0;
    return true;
}

uint32_t GetCurrentThreadId() {
    // A thread keeps its id for life; asking the kernel once spares a system call per trace.
    thread_local const uint32_t id = static_cast<uint32_t>(gettid());
    return id;
}

bool GetCurrentProcessorNumber(uint32_t& number) {
    const int cpu = sched_getcpu();
    number = cpu < 0 ? 0 : static_cast<uint32_t>(cpu);
    return true;
}

std::u16string GetModuleFileName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&GetModuleFileName), &info) == 0 ||
        info.dli_fname == nullptr) {
        SetLastError(kErrorFileNotFound);
        return {};
    }
    char resolved[4096];
    if (realpath(info.dli_fname, resolved) != nullptr) {
        return Utf8ToUtf16(resolved);
    }
    return Utf8ToUtf16(info.dli_fname);
}

} // namespace platform
