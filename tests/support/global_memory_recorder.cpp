// GlobalMemoryRecorder: recording hooks on the global memory layer.
#include "global_memory_recorder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Puts a pair of hooks under the global memory layer that log each call, track the live blocks and
// hold back the released ones. The hooks carry this object as their context, which is how the
// static callbacks reach its state under m_lock. A released block moves from m_inUse to m_released
// and is freed only in the destructor, after the hooks are taken out.
GlobalMemoryRecorder::GlobalMemoryRecorder() : m_hooks{this, &Allocate, &Release} {
    platform::SetGlobalMemoryHooksForTesting(&m_hooks);
}

GlobalMemoryRecorder::~GlobalMemoryRecorder() {
    platform::SetGlobalMemoryHooksForTesting(nullptr);
    for (void* block : m_released)
        std::free(block);
}

void GlobalMemoryRecorder::FailAllocation(int n) {
    std::lock_guard lock(m_lock);
    m_failCountdown = n;
}

std::vector<GlobalMemoryRecorder::Operation> GlobalMemoryRecorder::Operations() const {
    std::lock_guard lock(m_lock);
    return m_operations;
}

std::size_t GlobalMemoryRecorder::BlocksInUse() const {
    std::lock_guard lock(m_lock);
    return m_inUse.size();
}

bool GlobalMemoryRecorder::IsInUse(const void* block) const {
    std::lock_guard lock(m_lock);
    return std::any_of(m_inUse.begin(), m_inUse.end(),
                       [block](const Block& used) { return used.address == block; });
}

void* GlobalMemoryRecorder::Allocate(void* context, std::size_t bytes) {
    auto& self = *static_cast<GlobalMemoryRecorder*>(context);
    std::lock_guard lock(self.m_lock);
    void* block = nullptr;
    // After FailAllocation(2) the first call lowers the countdown to 1 and allocates, the second
    // lowers it to 0 and returns null. At 0 the decrement is skipped, so later calls allocate
    // again.
    if (self.m_failCountdown == 0 || --self.m_failCountdown != 0) {
        block = std::malloc(bytes);
        if (block != nullptr)
            self.m_inUse.push_back({block, bytes});
    }
    self.m_operations.push_back({Operation::Kind::Allocate, block, bytes});
    return block;
}

void GlobalMemoryRecorder::Release(void* context, void* block) {
    auto& self = *static_cast<GlobalMemoryRecorder*>(context);
    std::lock_guard lock(self.m_lock);
    self.m_operations.push_back({Operation::Kind::Release, block, 0});
    auto used =
        std::find_if(self.m_inUse.begin(), self.m_inUse.end(),
                     [block](const Block& candidate) { return candidate.address == block; });
    if (used != self.m_inUse.end()) {
        // The fill needs the size stored in the entry, so it comes before the erase. A block that
        // is not in m_inUse has no known size and is left unfilled.
        std::memset(block, 0xDD, used->bytes);
        self.m_inUse.erase(used);
    }
    // Blocks from before the recorder are kept as well (all come from malloc); a block released
    // twice shows in the operations but is freed once.
    if (std::find(self.m_released.begin(), self.m_released.end(), block) == self.m_released.end())
        self.m_released.push_back(block);
}
