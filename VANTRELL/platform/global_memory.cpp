// Text blocks on top of the global memory primitives, the same on every platform.
#include "platform/global_memory.h"

#include <cstring>

namespace platform {

char16_t* GlobalAllocText(std::u16string_view text) noexcept {
    if (text.empty())
        return nullptr;
    auto* block = static_cast<char16_t*>(GlobalAllocFixed((text.size() + 1) * sizeof(char16_t)));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, text.data(), text.size() * sizeof(char16_t));
    block[text.size()] = u'\0';
    return block;
}

void GlobalFreeText(char16_t*& text) noexcept {
    if (text != nullptr)
        GlobalFreeHandle(GlobalHandleOf(text));
    text = nullptr;
}

} // namespace platform
