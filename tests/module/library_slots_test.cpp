// The built module library driven as a host built with another compiler drives it: loaded by
// path, the exports found by name, every operation called through its raw vtable entry.
#include "module/exports.h"
#include "module/extension_host.h"
#include "platform/abi.h"
#include "platform/global_memory.h"
#include "platform/tooling/dynamic_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Slot 0, the destructor, takes two entries with the Itanium C++ ABI of Linux and one on
// Windows, so slot N >= 1 is entry N + 1 on Linux and entry N on Windows.
constexpr int EntryOfSlot(int slot) {
    return slot - 1 + platform::abi::kDestructorEntries;
}

template <typename Function> Function Entry(void* module, int slot) {
    void* const* table = *static_cast<void* const* const*>(module);
    return reinterpret_cast<Function>(table[EntryOfSlot(slot)]);
}

class LibrarySlots : public testing::Test {
protected:
    void SetUp() override {
        const std::string path = std::string(VANTRELL_BINARY_DIR) + "/bin/" +
                                 platform::SharedLibraryFileName("vantrell");
        ASSERT_TRUE(m_library.Load(path)) << path << ": " << m_library.ErrorText();
        auto create = m_library.Find<int (*)(void**)>(kExportCreate);
        m_delete = m_library.Find<int (*)()>(kExportDelete);
        ASSERT_NE(create, nullptr);
        ASSERT_NE(m_delete, nullptr);
        ASSERT_EQ(create(&m_module), 1);
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override {
        if (m_module != nullptr) {
            EXPECT_EQ(m_delete(), 1);
        }
    }

    platform::DynamicLibrary m_library;
    int (*m_delete)() = nullptr;
    void* m_module = nullptr;
};

TEST_F(LibrarySlots, NameValueAndCabinetByEntry) {
    auto name = Entry<const char16_t* (*)(void*)>(m_module, 17);
    EXPECT_EQ(std::u16string(name(m_module)), u"VANTRELL");

    Entry<void (*)(void*, int)>(m_module, 16)(m_module, 42);
    EXPECT_EQ(Entry<int (*)(void*)>(m_module, 15)(m_module), 42);
    EXPECT_EQ(Entry<int (*)(void*, int)>(m_module, 11)(m_module, 7), 1);
    EXPECT_EQ(Entry<int (*)(void*)>(m_module, 2)(m_module), 1);                  // Initialize
    EXPECT_EQ(Entry<int (*)(void*)>(m_module, 10)(m_module), 0);                 // Reserved10
    EXPECT_EQ(Entry<int (*)(void*)>(m_module, 12)(m_module), 0);                 // Reserved12
    EXPECT_EQ(Entry<int (*)(void*)>(m_module, 13)(m_module), 0);                 // Reserved13
    EXPECT_EQ(Entry<int (*)(void*, int, ...)>(m_module, 14)(m_module, 2, 0), 0); // HostEvent
}

TEST_F(LibrarySlots, ModuleInfoByEntry) {
    alignas(8) unsigned char record[EM_MODULE_INFO::kMinimumSize] = {};
    const uint32_t size = sizeof record;
    std::memcpy(record, &size, sizeof size);
    ASSERT_EQ(Entry<int (*)(void*, void*)>(m_module, 1)(m_module, record), 1);
    const auto* name = reinterpret_cast<const char16_t*>(record + 52);
    EXPECT_EQ(std::u16string(name), u"VANTRELL");
}

TEST_F(LibrarySlots, RequestEntryAnswersInAGlobalBlock) {
    char16_t* buffer = platform::GlobalAllocText(u"<SIP><CMD CA=\"7\" OC=\"1234\"/></SIP>");
    ASSERT_NE(buffer, nullptr);
    Entry<int (*)(void*, char16_t**)>(m_module, 8)(m_module, &buffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(std::u16string(buffer).find(u"STATUS"), std::u16string::npos);
    platform::GlobalFreeText(buffer);
}

} // namespace
