// A parse that runs out of memory: the document is left empty, with text and index agreeing.
// This program replaces the global allocation functions, so that a chosen allocation fails.
#include "xml_test_util.h"

#include <cstdlib>
#include <new>
#include <string>

namespace {

/// Allocations left to succeed before one throws; -1 while none is to fail.
int g_allocationsBeforeFailure = -1;

} // namespace

void* operator new(std::size_t size) {
    if (g_allocationsBeforeFailure == 0) {
        g_allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (g_allocationsBeforeFailure > 0)
        --g_allocationsBeforeFailure;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using xmltest::IndexExact;
using xmltest::Widen;

// Every allocation of the parse fails in turn: the index to grow, the stack of open elements
// (deeper than its inline entries), the text's storage and the result entries of the unended
// elements.
TEST(ParseMemory, AFailedAllocationLeavesAnEmptyDocumentThatParsesAgain) {
    std::string text = "<r>";
    for (int i = 0; i < 40; ++i)
        text += "<a x=\"1\">";
    for (int i = 0; i < 60; ++i)
        text += "<b/>";
    text += "</r>";
    const std::u16string wide = Widen(text);

    int failures = 0;
    for (int n = 0;; ++n) {
        CXmlDocument doc;
        ASSERT_TRUE(doc.SetDocumentText(u"<old><kept/></old>"));
        g_allocationsBeforeFailure = n;
        bool threw = false;
        try {
            doc.SetDocumentText(wide.data(), wide.size());
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        g_allocationsBeforeFailure = -1;
        EXPECT_TRUE(IndexExact(doc)) << "allocation " << n;
        if (!threw) {
            EXPECT_EQ(doc.GetDocumentText(), wide);
            break;
        }
        ++failures;
        EXPECT_TRUE(doc.GetDocumentText().empty()) << "allocation " << n;
        EXPECT_EQ(doc.GetRootElement(), 0);
        EXPECT_FALSE(doc.IsWellFormed());
        EXPECT_TRUE(doc.SetDocumentText(u"<a><b/></a>"));
        EXPECT_TRUE(IndexExact(doc));
    }
    EXPECT_GE(failures, 3);
}

} // namespace
